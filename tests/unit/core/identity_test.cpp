/*
 * Checks identity derivation and JSON mapping against precomputed fixture vectors. It covers
 * records derived from mnemonics, user, device and server records derived from a secret, names and
 * fingerprints derived from a proof, and the fingerprint hash. Some tests set the global
 * GenerationMode before a derivation and reset it to "qva77" right after, because the derived Mode
 * field reads that setting and MatchesIndependentSha3 expects "qva77". Error cases compare exact
 * messages, which also fixes which check runs first when more than one input is bad.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "internal/qva77/core/identity.hpp"
#include "internal/qva77/core/settings.hpp"
#include "tests/unit/core/fixtures.hpp"

namespace qva77::core {
namespace {

using testing::Fixtures;
using testing::HexBytes;

// Current Unix time in whole seconds, used to check that CreatedAt is stamped from the clock at
// derivation time, within five seconds.
std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each fixture case gives nine words and an index and checks every derived field. FullName must be
// FirstName and LastName joined by a dot.
TEST(IdentityFromMnemonicTest, MatchesIndependentSha3) {
  for (const auto& c : Fixtures()["identity_mnemonic"]) {
    auto words = c["words"].get<std::vector<std::string>>();
    auto id = DeriveIdentityFromMnemonic(words, c["index"].get<std::int64_t>());
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_EQ(id->IdentityIndex, c["index"].get<std::int64_t>());
    EXPECT_EQ(id->FirstName, c["first_name"]) << c.dump();
    EXPECT_EQ(id->LastName, c["last_name"]) << c.dump();
    EXPECT_EQ(id->FullName, id->FirstName + "." + id->LastName);
    EXPECT_EQ(id->UserIdentity, c["user_identity"]) << c.dump();
    EXPECT_EQ(id->Fingerprint, c["fingerprint"]) << c.dump();
    EXPECT_EQ(id->FullFP, c["full_fp"]) << c.dump();
    EXPECT_EQ(id->Mode, "qva77");
    // CreatedAt is not in the fixture because it depends on the clock, so only its closeness to
    // now is checked.
    EXPECT_LE(std::abs(id->CreatedAt - NowSeconds()), 5);
  }
}

// Mode copies GenerationMode when it is non-empty and falls back to "qva77" when it is empty. The
// setting is reset after the two calls so later tests see the default.
TEST(IdentityFromMnemonicTest, ModeFollowsSettingAndWordCountChecked) {
  std::vector<std::string> nine(9, "abandon");
  GenerationMode = "bip39";
  auto id = DeriveIdentityFromMnemonic(nine, 1);
  GenerationMode = "";
  auto fallback = DeriveIdentityFromMnemonic(nine, 1);
  GenerationMode = "qva77";
  ASSERT_TRUE(id && fallback);
  EXPECT_EQ(id->Mode, "bip39");
  EXPECT_EQ(fallback->Mode, "qva77");
  // Counts 0, 8 and 10 cover empty input and both sides of nine, and all three give the same
  // message.
  for (std::size_t n : {0u, 8u, 10u}) {
    auto r = DeriveIdentityFromMnemonic(std::vector<std::string>(n, "abandon"), 1);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().Message(), "identity mnemonic must be exactly 9 words");
  }
}

// The expected strings fix the member order of ToJson for each record. The user record has no
// device_id, server_id or key members. The server record has no name members but still writes
// version 0 and created_at 0. Byte vectors are written as standard Base64: {0xff,0x00,0x10}
// becomes "/wAQ" and {1,2,3,4} becomes "AQIDBA==".
TEST(IdentityJsonTest, MemberOrderOmissionAndBase64) {
  Identity user;
  user.Type = "user";
  user.Index = 7;
  user.Fingerprint = "abandon-ability";
  user.Version = 1;
  user.FirstName = "Ada";
  user.LastName = "Lovel";
  user.UserIdentity = "Ada.Lovel:abandon-ability.kivo";
  user.CreatedAt = 1700000000;
  EXPECT_EQ(ToJson(user).dump(),
            R"({"type":"user","index":7,"fingerprint":"abandon-ability","version":1,)"
            R"("first_name":"Ada","last_name":"Lovel","user_identity":"Ada.Lovel:abandon-ability.kivo",)"
            R"("created_at":1700000000})");

  Identity server;
  server.Type = "server";
  // Chained assignment, so Index and DeviceID are both 1000, matching the "index" and "device_id"
  // members in the expected JSON.
  server.Index = server.DeviceID = 1000;
  server.DeviceName = "a-b.c-d.kivo";
  server.Fingerprint = "e-f-g-h";
  server.ServerID = "zelk-1";
  server.DilithiumPublicKey = {0xff, 0x00, 0x10};
  server.Ed25519PublicKey = {1, 2, 3, 4};
  EXPECT_EQ(ToJson(server).dump(),
            R"({"type":"server","index":1000,"device_id":1000,"device_name":"a-b.c-d.kivo",)"
            R"("fingerprint":"e-f-g-h","version":0,"server_id":"zelk-1","dilithium_public":"/wAQ",)"
            R"("ed25519_public":"AQIDBA==","created_at":0})");

  // Round trip through dump, parse and IdentityFromJson must give an equal Identity for both
  // record shapes, so the reader accepts everything the writer produces.
  for (const auto& id : {user, server}) {
    auto back = IdentityFromJson(nlohmann::json::parse(ToJson(id).dump()));
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, id);
  }
}

// Keys match without regard to case, but an exact-case key wins, so "type" beats "TYPE". "Index"
// and "device_ID" are still found. The unknown key "extra" is ignored, and a null server_id leaves
// ServerID empty.
TEST(IdentityJsonTest, Reading) {
  auto ok = IdentityFromJson(nlohmann::json::parse(
      R"({"TYPE":"device","Index":1000,"type":"user","device_ID":5,"extra":true,"server_id":null})"));
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Type, "user");  // the exact name wins over a case-insensitive one
  EXPECT_EQ(ok->Index, 1000);
  EXPECT_EQ(ok->DeviceID, 5);
  EXPECT_EQ(ok->ServerID, "");
  // Rejected inputs, in order: a number given as a string, a string where a string is expected
  // given as a number, invalid Base64, a non-integer index, and a top-level array instead of an
  // object.
  for (const char* bad : {R"({"index":"7"})", R"({"type":3})", R"({"ed25519_public":"***"})",
                          R"({"index":1.5})", "[]"}) {
    EXPECT_FALSE(IdentityFromJson(nlohmann::json::parse(bad))) << bad;
  }
}

// KIVOIdentity writes all nine members in the order shown, even when default-constructed, and
// reading the dump back gives an equal value.
TEST(KIVOIdentityJsonTest, AllMembersInOrder) {
  KIVOIdentity k{3, "Ada", "Lovel", "Ada.Lovel", "ada.lovel:a-b.kivo", "a-b", "a-b-c-d-e", "qva77", 9};
  EXPECT_EQ(ToJson(k).dump(),
            R"({"identity_index":3,"first_name":"Ada","last_name":"Lovel","full_name":"Ada.Lovel",)"
            R"("user_identity":"ada.lovel:a-b.kivo","fingerprint":"a-b","full_fp":"a-b-c-d-e",)"
            R"("mode":"qva77","created_at":9})");
  EXPECT_EQ(ToJson(KIVOIdentity{}).size(), 9u);
  auto back = KIVOIdentityFromJson(nlohmann::json::parse(ToJson(k).dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, k);
}

// One fixture case is checked field by field, and a user identity has DeviceID 0.
// DeriveKIVOIdentity with the same secret, passphrase and index must give the same UserIdentity
// and Fingerprint. Its FullFP equals the short fingerprint, and its Mode comes from
// GenerationMode, set here to "bip39" and reset afterwards.
TEST(UserIdentityTest, MatchesIndependentArgon2) {
  const auto& c = Fixtures()["user_identity"][0];
  const std::string secret = c["secret"], pass = c["passphrase"];
  const auto index = c["index"].get<std::int64_t>();
  ASSERT_EQ(c["version"], 1);
  auto id = DeriveUserIdentity(secret, pass, index, 1);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->Type, "user");
  EXPECT_EQ(id->Index, index);
  EXPECT_EQ(id->Version, 1);
  EXPECT_EQ(id->FirstName, c["first_name"]);
  EXPECT_EQ(id->LastName, c["last_name"]);
  EXPECT_EQ(id->Fingerprint, c["fingerprint"]);
  EXPECT_EQ(id->UserIdentity, c["user_identity"]);
  EXPECT_EQ(id->DeviceID, 0);
  EXPECT_LE(std::abs(id->CreatedAt - NowSeconds()), 5);

  GenerationMode = "bip39";
  auto k = DeriveKIVOIdentity(secret, pass, index);
  GenerationMode = "qva77";
  ASSERT_TRUE(k) << k.error().Message();
  EXPECT_EQ(k->UserIdentity, c["user_identity"]);
  EXPECT_EQ(k->FullName, id->FirstName + "." + id->LastName);
  EXPECT_EQ(k->Fingerprint, c["fingerprint"]);
  EXPECT_EQ(k->FullFP, c["fingerprint"]);
  EXPECT_EQ(k->Mode, "bip39");

  // The version enters the derivation: version 2 gives a different UserIdentity from version 1.
  auto v2 = DeriveUserIdentity(secret, pass, index, 2);
  ASSERT_TRUE(v2);
  EXPECT_NE(v2->UserIdentity, id->UserIdentity);
}

// The index range 1-999 is checked before the secret. So "short" with index 0 reports the index,
// not the length. The eight-digit secret passes the length rule and fails only the digits-only
// rule.
TEST(UserIdentityTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::int64_t index;
    std::string secret, error;
  };
  const Case cases[] = {
      {"index 0", 0, "short", "invalid user index: 0 (must be 1-999)"},
      {"index 1000", 1000, "correct horse battery", "invalid user index: 1000 (must be 1-999)"},
      {"bad secret", 1, "12345678", "secret cannot be numbers only - please include letters or symbols"},
  };
  for (const auto& c : cases) {
    auto id = DeriveUserIdentity(c.secret, "", c.index, 1);
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error().Message(), c.error) << c.name;
  }
}

// Device derivation fills Type, Index, DeviceID, DeviceName and Fingerprint and leaves the user
// name fields empty. DeriveServerIdentity with the same secret, passphrase and device ID gives the
// same DeviceName and Fingerprint and adds the ServerID.
TEST(DeviceIdentityTest, MatchesIndependentArgon2AndServerSharesIt) {
  const auto& c = Fixtures()["device_identity"][0];
  const std::string secret = c["secret"], pass = c["passphrase"];
  const auto dev = c["device_id"].get<std::int64_t>();
  auto id = DeriveDeviceIdentity(secret, pass, dev, 1);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->Type, "device");
  EXPECT_EQ(id->Index, dev);
  EXPECT_EQ(id->DeviceID, dev);
  EXPECT_EQ(id->DeviceName, c["device_name"]);
  EXPECT_EQ(id->Fingerprint, c["fingerprint"]);
  EXPECT_TRUE(id->FirstName.empty() && id->UserIdentity.empty());

  auto server = DeriveServerIdentity(secret, pass, "zelk-7", dev, 1);
  ASSERT_TRUE(server) << server.error().Message();
  EXPECT_EQ(server->Type, "server");
  EXPECT_EQ(server->ServerID, "zelk-7");
  EXPECT_EQ(server->DeviceName, id->DeviceName);
  EXPECT_EQ(server->Fingerprint, id->Fingerprint);

  // The version also enters DeriveDeviceName, so version 2 gives a different name.
  auto v2 = DeriveDeviceName(secret, pass, dev, 2);
  ASSERT_TRUE(v2);
  EXPECT_NE(*v2, id->DeviceName);
  // The proof way is another derivation altogether.
  EXPECT_NE(DeriveDeviceNameFromProof(HexBytes(Fixtures()["base_mnemonic"]["proof"]), dev),
            id->DeviceName);
}

// Each result is computed when the array is built, and the loop only checks it. For servers the
// device ID range is checked first, then the secret, then the server ID. "x" with 999 reports the
// range, "x" with 1000 reports the secret length, and a good secret with 9999999 gets past both
// ends of the 1000-9999999 range to the empty-ID message.
TEST(DeviceIdentityTest, ChecksInOrder) {
  const std::string good = "correct horse battery";
  struct Case {
    const char* name;
    util::Result<Identity> result;
    std::string error;
  };
  const Case cases[] = {
      {"device 999", DeriveDeviceIdentity(good, "", 999, 1), "invalid device ID: 999 (must be 1000-9999999)"},
      {"device 10000000", DeriveDeviceIdentity(good, "", 10000000, 1),
       "invalid device ID: 10000000 (must be 1000-9999999)"},
      {"server range before secret", DeriveServerIdentity("x", "", "", 999, 1),
       "invalid device ID: 999 (must be 1000-9999999)"},
      {"server secret before empty ID", DeriveServerIdentity("x", "", "", 1000, 1),
       "secret must be at least 8 characters"},
      {"server empty ID", DeriveServerIdentity(good, "", "", 9999999, 1), "server ID cannot be empty"},
      {"device bad secret", DeriveDeviceIdentity("1234567", "", 1000, 1),
       "secret must be at least 8 characters"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().Message(), c.error) << c.name;
  }
}

// These take raw proof bytes plus an index or device ID, with no secret or passphrase, and return
// plain values rather than a Result.
TEST(ProofIdentityTest, MatchesIndependentHkdfSha3) {
  for (const auto& c : Fixtures()["from_proof"]) {
    auto proof = HexBytes(c["proof"]);
    const auto index = c["index"].get<std::int64_t>(), dev = c["device_id"].get<std::int64_t>();
    EXPECT_EQ(DeriveUserFingerprintFromProof(proof, index), c["user_fingerprint"]) << c.dump();
    auto name = DeriveUserNameFromProof(proof, index);
    EXPECT_EQ(name.FirstName, c["first_name"]) << c.dump();
    EXPECT_EQ(name.LastName, c["last_name"]) << c.dump();
    EXPECT_EQ(DeriveDeviceNameFromProof(proof, dev), c["device_name"]) << c.dump();
    EXPECT_EQ(DeriveDeviceFingerprintFromProof(proof, dev), c["device_fingerprint"]) << c.dump();
  }
}

// Each fixture fingerprint maps to its expected hash, and the result is always 32 long.
TEST(FingerprintHashTest, MatchesIndependentSha3) {
  for (const auto& c : Fixtures()["fingerprint_hash"]) {
    auto h = GetIdentityFingerprintHash(c["fingerprint"].get<std::string>());
    EXPECT_EQ(h, c["hash"]) << c.dump();
    EXPECT_EQ(h.size(), 32u);
  }
}

}  // namespace
}  // namespace qva77::core
