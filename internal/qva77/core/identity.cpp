/*
 * Derives identity names and fingerprints, and converts identities to and from JSON. From the
 * master secret it runs Argon2id over secret plus passphrase, salted with a label, then SHA3-512
 * over key, passphrase and tag. Digest bytes index into the first-name, last-name or fingerprint
 * lists modulo their size. From proof bytes it uses HKDF-SHA3-256 with the same labels and returns
 * fixed placeholder text instead of errors. From a nine-word mnemonic it hashes the joined words
 * and index with SHA3-512 and uses 16-bit values. The lists read here are wordlists::FirstNames,
 * LastNames and FingerprintWords directly; each path checks that the lists it needs are non-empty.
 */
#include "internal/qva77/core/identity.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/labels.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/crypto/kdf.hpp"
#include "internal/qva77/crypto/unicode.hpp"
#include "internal/qva77/util/text.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"

namespace qva77::core {

namespace {

using wordlists::FingerprintWords;
using wordlists::FirstNames;
using wordlists::LastNames;

constexpr std::size_t kMnemonicWords = 9;
constexpr std::string_view kNotNineWords = "identity mnemonic must be exactly 9 words";
constexpr auto kInvalidUserIndex = "invalid user index: {} (must be {}-{})";
constexpr auto kInvalidDeviceID = "invalid device ID: {} (must be {}-{})";
constexpr std::string_view kEmptyServerID = "server ID cannot be empty";
constexpr std::string_view kListsNotLoaded = "wordlist not loaded";
constexpr auto kMnemonicHashSuffix = "|{}";
constexpr auto kFingerprintHashTag = "fp-{}-{}";

constexpr auto kUserIdentityLower = "{}.{}:{}-{}.kivo";
constexpr auto kUserIdentity = "{}.{}:{}.kivo";
constexpr auto kDeviceIdentity = "{}-{}.{}-{}.kivo";

constexpr std::string_view kFingerprintError = "error";
constexpr std::string_view kFingerprintNoList = "wordlist-not-loaded";
constexpr std::string_view kNameErrorFirst = "Error";
constexpr std::string_view kNameErrorLast = "User";
constexpr std::string_view kDeviceNameError = "error.kivo";
constexpr std::string_view kDeviceNameNoList = "wordlist-not-loaded.kivo";
constexpr std::string_view kDeviceFingerprintError = "error-deriving-fingerprint";

// Argon2id for names and fingerprints: one pass over 64 MiB on 4 lanes.
constexpr crypto::Argon2Params kIdentityArgon{1, 65536, 4, 64};
// Only the first two or four of these 32 bytes are used as list positions.
constexpr std::size_t kProofHkdfLength = 32;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Wraps the value onto the list: byte 200 on a 150-entry list picks position 50. An empty list
// would divide by zero, so every caller checks emptiness first.
const std::string& At(const std::vector<std::string>& list, std::size_t x) {
  return list[x % list.size()];
}

bool ListsLoaded() {
  return !FirstNames.empty() && !LastNames.empty() && !FingerprintWords.empty();
}

// SHA3-512 over K, then the passphrase bytes, then the tag, as one message.
std::array<std::uint8_t, 64> KeyedHash(const util::SecretBytes& k, std::string_view passphrase,
                                       std::string_view tag) {
  // Key, passphrase and tag are joined without separators.
  util::SecretBytes message(k.size() + passphrase.size() + tag.size());
  auto it = std::copy(k.begin(), k.end(), message.begin());
  it = std::copy(passphrase.begin(), passphrase.end(), it);
  std::copy(tag.begin(), tag.end(), it);
  return crypto::Sha3_512(message);
}

// Argon2id over secret+passphrase (not normalised) with the label as salt,
// then SHA3-512 over key, passphrase and tag.
util::Result<std::array<std::uint8_t, 64>> SecretHash(std::string_view secret,
                                                      std::string_view passphrase,
                                                      std::string_view salt, std::string_view tag) {
  // The passphrase enters twice: in the Argon2id password and again in the SHA3-512 message.
  auto password = detail::Concat(secret, passphrase);
  auto key = crypto::Argon2id(util::Bytes(password.view()), util::Bytes(salt), kIdentityArgon);
  if (!key) return std::unexpected(key.error());
  return KeyedHash(*key, passphrase, tag);
}

util::Result<util::SecretBytes> ProofHkdf(ByteSpan proof, std::string_view salt,
                                          std::string_view info) {
  return crypto::HkdfSha3_256(proof, util::Bytes(salt), util::Bytes(info), kProofHkdfLength);
}

// The first four bytes of h each pick a fingerprint word. With kDeviceIdentity the result reads
// "a-b.c-d.kivo", and with "{}-{}-{}-{}" it reads "a-b-c-d".
std::string FourWords(const std::uint8_t* h, std::string_view format) {
  return fmt::format(fmt::runtime(format), At(FingerprintWords, h[0]), At(FingerprintWords, h[1]),
                     At(FingerprintWords, h[2]), At(FingerprintWords, h[3]));
}

// An empty GenerationMode reports as "qva77"; DeriveKIVOIdentity, by contrast, copies
// GenerationMode as it is.
std::string ModeInForce() { return GenerationMode.empty() ? std::string(ModeQVA77) : GenerationMode; }

// Both ends of the device ID range are accepted.
util::Status CheckDeviceID(std::int64_t id) {
  if (id < MinDeviceID || id > MaxDeviceID) {
    return util::Failf(kInvalidDeviceID, id, MinDeviceID, MaxDeviceID);
  }
  return {};
}

// ---- JSON ----

// Exact member name first, then the first one equal without regard to case.
const nlohmann::json* Member(const nlohmann::json& j, std::string_view key) {
  // An exact key match wins. Otherwise the first key, in object order, that matches ASCII letters
  // without regard to case is used.
  if (auto it = j.find(key); it != j.end()) return &*it;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &*it;
    }
  }
  return nullptr;
}

constexpr auto kWrongType = "json: cannot unmarshal {} into field {} of type {}";

util::Status ReadString(const nlohmann::json& j, std::string_view key, std::string& out) {
  const auto* v = Member(j, key);
  // A missing or null member leaves out untouched and is not an error; the same rule holds in
  // ReadInt and ReadBytes.
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return util::Failf(kWrongType, v->type_name(), key, "string");
  out = v->get<std::string>();
  return {};
}

util::Status ReadInt(const nlohmann::json& j, std::string_view key, std::int64_t& out) {
  const auto* v = Member(j, key);
  if (!v || v->is_null()) return {};
  // Only JSON integers pass; 1.0 or "1" is rejected, and the error shows the value itself.
  if (!v->is_number_integer()) return util::Failf(kWrongType, v->dump(), key, "int64");
  out = v->get<std::int64_t>();
  return {};
}

util::Status ReadBytes(const nlohmann::json& j, std::string_view key,
                       std::vector<std::uint8_t>& out) {
  const auto* v = Member(j, key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return util::Failf(kWrongType, v->type_name(), key, "[]byte");
  // Byte fields travel as base64 text; a decoding error is wrapped with the field name.
  auto decoded = util::Base64Decode(v->get<std::string>());
  if (!decoded) return util::Wrapf(decoded.error(), fmt::format("field {}", key));
  out = std::move(*decoded);
  return {};
}

}  // namespace

// Members are written in a fixed order. type, index, fingerprint, version and created_at are
// always present; the other members are omitted when empty or zero, and public keys are written as
// base64.
void to_json(nlohmann::ordered_json& j, const Identity& id) {
  j = nlohmann::ordered_json::object();
  j["type"] = id.Type;
  j["index"] = id.Index;
  if (id.DeviceID != 0) j["device_id"] = id.DeviceID;
  if (!id.DeviceName.empty()) j["device_name"] = id.DeviceName;
  j["fingerprint"] = id.Fingerprint;
  j["version"] = id.Version;
  if (!id.FirstName.empty()) j["first_name"] = id.FirstName;
  if (!id.LastName.empty()) j["last_name"] = id.LastName;
  if (!id.UserIdentity.empty()) j["user_identity"] = id.UserIdentity;
  if (!id.ServerID.empty()) j["server_id"] = id.ServerID;
  if (!id.DilithiumPublicKey.empty()) j["dilithium_public"] = util::Base64Encode(id.DilithiumPublicKey);
  if (!id.Ed25519PublicKey.empty()) j["ed25519_public"] = util::Base64Encode(id.Ed25519PublicKey);
  j["created_at"] = id.CreatedAt;
}

void to_json(nlohmann::ordered_json& j, const KIVOIdentity& id) {
  j = nlohmann::ordered_json::object();
  j["identity_index"] = id.IdentityIndex;
  j["first_name"] = id.FirstName;
  j["last_name"] = id.LastName;
  j["full_name"] = id.FullName;
  j["user_identity"] = id.UserIdentity;
  j["fingerprint"] = id.Fingerprint;
  j["full_fp"] = id.FullFP;
  j["mode"] = id.Mode;
  j["created_at"] = id.CreatedAt;
}

nlohmann::ordered_json ToJson(const Identity& id) {
  nlohmann::ordered_json j;
  to_json(j, id);
  return j;
}

nlohmann::ordered_json ToJson(const KIVOIdentity& id) {
  nlohmann::ordered_json j;
  to_json(j, id);
  return j;
}

util::Result<Identity> IdentityFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return util::Failf("json: cannot unmarshal {} into identity", j.type_name());
  Identity id;
  // Every read in the braced list runs, left to right, before the loop inspects any result. All
  // readable fields are therefore filled, and the first failure in list order is the one returned.
  for (auto st : {ReadString(j, "type", id.Type), ReadInt(j, "index", id.Index),
                  ReadInt(j, "device_id", id.DeviceID), ReadString(j, "device_name", id.DeviceName),
                  ReadString(j, "fingerprint", id.Fingerprint), ReadInt(j, "version", id.Version),
                  ReadString(j, "first_name", id.FirstName),
                  ReadString(j, "last_name", id.LastName),
                  ReadString(j, "user_identity", id.UserIdentity),
                  ReadString(j, "server_id", id.ServerID),
                  ReadBytes(j, "dilithium_public", id.DilithiumPublicKey),
                  ReadBytes(j, "ed25519_public", id.Ed25519PublicKey),
                  ReadInt(j, "created_at", id.CreatedAt)}) {
    if (!st) return std::unexpected(st.error());
  }
  return id;
}

util::Result<KIVOIdentity> KIVOIdentityFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return util::Failf("json: cannot unmarshal {} into identity", j.type_name());
  KIVOIdentity id;
  for (auto st : {ReadInt(j, "identity_index", id.IdentityIndex),
                  ReadString(j, "first_name", id.FirstName),
                  ReadString(j, "last_name", id.LastName),
                  ReadString(j, "full_name", id.FullName),
                  ReadString(j, "user_identity", id.UserIdentity),
                  ReadString(j, "fingerprint", id.Fingerprint), ReadString(j, "full_fp", id.FullFP),
                  ReadString(j, "mode", id.Mode), ReadInt(j, "created_at", id.CreatedAt)}) {
    if (!st) return std::unexpected(st.error());
  }
  return id;
}

// ---- user identities ----

util::Result<KIVOIdentity> DeriveIdentityFromMnemonic(std::span<const std::string> words,
                                                      std::int64_t index) {
  // Only the count is checked; the words are not looked up in any list.
  if (words.size() != kMnemonicWords) return util::Fail(std::string(kNotNineWords));
  if (!ListsLoaded()) return util::Fail(std::string(kListsNotLoaded));
  util::SecretString message;
  auto& m = message.mutable_str();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) m.push_back(' ');
    m.append(words[i]);
  }
  // The hashed message is the nine words joined by single spaces followed by "|index", for example
  // "… ninth|3".
  m.append(fmt::format(kMnemonicHashSuffix, index));
  auto h = crypto::Sha3_512(util::Bytes(message.view()));
  std::array<std::size_t, 10> s{};
  // Ten big-endian 16-bit values, 0..65535, from the first 20 digest bytes; At later reduces each
  // one modulo the list size.
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = std::size_t{h[2 * k]} * 256 + h[2 * k + 1];
  util::Wipe(h.data(), h.size());

  KIVOIdentity id;
  // Indices below MinDeviceID give a person-style identity; all others give ten fingerprint words
  // in device style. The index is not range-checked here.
  if (index < MinDeviceID) {
    id.FirstName = At(FirstNames, s[0]);
    id.LastName = At(LastNames, s[1]);
    const auto& a = At(FingerprintWords, s[2]);
    const auto& b = At(FingerprintWords, s[3]);
    id.Fingerprint = fmt::format("{}-{}", a, b);
    id.FullFP = fmt::format("{}-{}-{}-{}-{}", a, b, At(FingerprintWords, s[4]),
                            At(FingerprintWords, s[5]), At(FingerprintWords, s[6]));
    // Names are lower-cased and joined to the first two fingerprint words, such as
    // "anna.berg:a-b.kivo".
    id.UserIdentity = fmt::format(kUserIdentityLower, crypto::ToLower(id.FirstName),
                                  crypto::ToLower(id.LastName), a, b);
  } else {
    std::array<const std::string*, 10> w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = &At(FingerprintWords, s[k]);
    id.FirstName = fmt::format("{}-{}", *w[0], *w[1]);
    id.LastName = fmt::format("{}-{}", *w[2], *w[3]);
    id.UserIdentity = fmt::format(kDeviceIdentity, *w[0], *w[1], *w[2], *w[3]);
    id.Fingerprint = fmt::format("{}-{}-{}-{}", *w[4], *w[5], *w[6], *w[7]);
    id.FullFP = fmt::format("{}-{}-{}-{}-{}-{}", *w[4], *w[5], *w[6], *w[7], *w[8], *w[9]);
  }
  id.IdentityIndex = index;
  id.FullName = id.FirstName + "." + id.LastName;
  id.Mode = ModeInForce();
  // CreatedAt is wall-clock seconds, so repeated derivations from the same words differ only in
  // this field.
  id.CreatedAt = Now();
  return id;
}

util::Result<Identity> DeriveUserIdentity(std::string_view secret, std::string_view passphrase,
                                          std::int64_t index, std::int64_t version) {
  if (index < MinUserIndex || index > MaxUserIndex) {
    return util::Failf(kInvalidUserIndex, index, MinUserIndex, MaxUserIndex);
  }
  if (auto st = ValidateSecret(secret); !st) return std::unexpected(st.error());
  if (!ListsLoaded()) return util::Fail(std::string(kListsNotLoaded));
  // The label serves both as the Argon2id salt and as the SHA3 tag.
  const std::string label = UserLabel(index, version);
  auto h = SecretHash(secret, passphrase, label, label);
  if (!h) return std::unexpected(h.error());
  // The fingerprint needs a second, separately salted Argon2id run, so one user identity costs two
  // 64 MiB passes.
  auto fp = DeriveIdentityFingerprint(secret, passphrase, index, version);
  if (!fp) return std::unexpected(fp.error());

  Identity id;
  id.Type = IdentityUser;
  id.Index = index;
  id.Fingerprint = *fp;
  id.Version = version;
  // A single digest byte picks each name, so only the first 256 entries of a longer name list can
  // appear.
  id.FirstName = At(FirstNames, (*h)[0]);
  id.LastName = At(LastNames, (*h)[1]);
  // Unlike the mnemonic path, the names keep their case here.
  id.UserIdentity = fmt::format(kUserIdentity, id.FirstName, id.LastName, id.Fingerprint);
  id.CreatedAt = Now();
  util::Wipe(h->data(), h->size());
  return id;
}

util::Result<std::string> DeriveIdentityFingerprint(std::string_view secret,
                                                    std::string_view passphrase,
                                                    std::int64_t index, std::int64_t version) {
  // Only the fingerprint list is checked, and the secret is not validated here.
  if (FingerprintWords.empty()) return util::Fail(std::string(kListsNotLoaded));
  auto h = SecretHash(secret, passphrase, FingerprintLabel(index, version),
                      fmt::format(kFingerprintHashTag, index, version));
  if (!h) return std::unexpected(h.error());
  std::string fp = fmt::format("{}-{}", At(FingerprintWords, (*h)[0]), At(FingerprintWords, (*h)[1]));
  util::Wipe(h->data(), h->size());
  return fp;
}

util::Result<KIVOIdentity> DeriveKIVOIdentity(std::string_view secret,
                                              std::string_view passphrase, std::int64_t index) {
  // KIVO identities always use version 1.
  auto user = DeriveUserIdentity(secret, passphrase, index, 1);
  if (!user) return std::unexpected(user.error());
  // The first two hyphen-separated parts; for a two-word fingerprint, all of it.
  const std::string& fp = user->Fingerprint;
  std::size_t first = fp.find('-');
  // With a two-word fingerprint there is at most one hyphen, unless a word contains one. second is
  // then npos and substr keeps the whole fingerprint, as in "amber-river".
  std::size_t second = first == std::string::npos ? first : fp.find('-', first + 1);
  KIVOIdentity id;
  id.IdentityIndex = user->Index;
  id.FirstName = user->FirstName;
  id.LastName = user->LastName;
  id.FullName = user->FirstName + "." + user->LastName;
  id.UserIdentity = user->UserIdentity;
  id.Fingerprint = fp.substr(0, second);
  id.FullFP = fp;
  // Copied as it is, so an empty GenerationMode stays empty, unlike the fallback in ModeInForce.
  id.Mode = GenerationMode;
  id.CreatedAt = user->CreatedAt;
  return id;
}

// Proof-based values use version-1 labels as the HKDF salt and a fixed info string per purpose.
std::string DeriveUserFingerprintFromProof(ByteSpan proof, std::int64_t index) {
  auto o = ProofHkdf(proof, FingerprintLabel(index, 1), UserFingerprintInfo);
  // Failures come back as placeholder text rather than an error, so callers must compare against
  // these strings.
  if (!o) return std::string(kFingerprintError);
  if (FingerprintWords.empty()) return std::string(kFingerprintNoList);
  return fmt::format("{}-{}", At(FingerprintWords, (*o)[0]), At(FingerprintWords, (*o)[1]));
}

UserName DeriveUserNameFromProof(ByteSpan proof, std::int64_t index) {
  auto o = ProofHkdf(proof, UserLabel(index, 1), UserNameInfo);
  if (!o || FirstNames.empty() || LastNames.empty()) {
    return {std::string(kNameErrorFirst), std::string(kNameErrorLast)};
  }
  return {At(FirstNames, (*o)[0]), At(LastNames, (*o)[1])};
}

// The first 16 bytes of SHA3-256 over the text, as 32 lower-case hex digits.
std::string GetIdentityFingerprintHash(std::string_view fingerprint) {
  auto digest = crypto::Sha3_256(util::Bytes(fingerprint));
  return util::HexEncode(ByteSpan(digest.data(), 16));
}

// ---- device and server identities ----

util::Result<Identity> DeriveDeviceIdentity(std::string_view secret, std::string_view passphrase,
                                            std::int64_t id, std::int64_t version) {
  if (auto st = CheckDeviceID(id); !st) return std::unexpected(st.error());
  if (auto st = ValidateSecret(secret); !st) return std::unexpected(st.error());
  // The name and the fingerprint come from two Argon2id runs with different labels.
  auto name = DeriveDeviceName(secret, passphrase, id, version);
  if (!name) return std::unexpected(name.error());
  auto fp = DeriveDeviceFingerprint(secret, passphrase, id, version);
  if (!fp) return std::unexpected(fp.error());
  Identity out;
  out.Type = IdentityDevice;
  out.Index = id;
  out.DeviceID = id;
  out.DeviceName = std::move(*name);
  out.Fingerprint = std::move(*fp);
  out.Version = version;
  out.CreatedAt = Now();
  return out;
}

util::Result<Identity> DeriveServerIdentity(std::string_view secret, std::string_view passphrase,
                                            std::string_view server_id, std::int64_t id,
                                            std::int64_t version) {
  if (auto st = CheckDeviceID(id); !st) return std::unexpected(st.error());
  if (auto st = ValidateSecret(secret); !st) return std::unexpected(st.error());
  if (server_id.empty()) return util::Fail(std::string(kEmptyServerID));
  // server_id plays no part in the derivation: the name and fingerprint equal those of the device
  // with the same id and version. The ID and secret checks run again inside this call.
  auto device = DeriveDeviceIdentity(secret, passphrase, id, version);
  if (!device) return std::unexpected(device.error());
  Identity out;
  out.Type = IdentityServer;
  out.Index = id;
  out.DeviceID = id;
  out.DeviceName = device->DeviceName;
  out.Fingerprint = device->Fingerprint;
  out.Version = version;
  out.ServerID = std::string(server_id);
  out.CreatedAt = Now();
  return out;
}

util::Result<std::string> DeriveDeviceName(std::string_view secret, std::string_view passphrase,
                                           std::int64_t id, std::int64_t version) {
  // Neither the ID range nor the secret is checked here; DeriveDeviceIdentity does both before
  // calling.
  if (FingerprintWords.empty()) return util::Fail(std::string(kListsNotLoaded));
  const std::string label = DeviceNameLabel(id, version);
  auto h = SecretHash(secret, passphrase, label, label);
  if (!h) return std::unexpected(h.error());
  std::string name = FourWords(h->data(), kDeviceIdentity);
  util::Wipe(h->data(), h->size());
  return name;
}

util::Result<std::string> DeriveDeviceFingerprint(std::string_view secret,
                                                  std::string_view passphrase, std::int64_t id,
                                                  std::int64_t version) {
  if (FingerprintWords.empty()) return util::Fail(std::string(kListsNotLoaded));
  const std::string label = DeviceFingerprintLabel(id, version);
  auto h = SecretHash(secret, passphrase, label, label);
  if (!h) return std::unexpected(h.error());
  std::string fp = FourWords(h->data(), "{}-{}-{}-{}");
  util::Wipe(h->data(), h->size());
  return fp;
}

std::string DeriveDeviceNameFromProof(ByteSpan proof, std::int64_t id) {
  auto o = ProofHkdf(proof, DeviceNameLabel(id, 1), DeviceNameInfo);
  if (!o) return std::string(kDeviceNameError);
  if (FingerprintWords.empty()) return std::string(kDeviceNameNoList);
  return FourWords(o->data(), kDeviceIdentity);
}

std::string DeriveDeviceFingerprintFromProof(ByteSpan proof, std::int64_t id) {
  auto o = ProofHkdf(proof, DeviceFingerprintLabel(id, 1), DeviceFingerprintInfo);
  if (!o) return std::string(kDeviceFingerprintError);
  // This placeholder has no ".kivo" suffix, unlike the name's no-list placeholder.
  if (FingerprintWords.empty()) return std::string(kFingerprintNoList);
  return FourWords(o->data(), "{}-{}-{}-{}");
}

}  // namespace qva77::core
