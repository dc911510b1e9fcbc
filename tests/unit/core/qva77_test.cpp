/*
 * Tests the mnemonic pipeline. It covers words from entropy, the index arithmetic that picks each
 * word from the 2048-entry fingerprint list, the derivation salt, entropy stretching, and the full
 * secret-to-mnemonic paths for wallet and identity mnemonics. Fixture cases fix exact outputs. The
 * other tests fix prefix behaviour, input bounds, Unicode normalisation, and the order and
 * wrapping of errors.
 */
#include <gtest/gtest.h>

#include "internal/qva77/core/qva77.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"
#include "tests/unit/core/fixtures.hpp"

namespace qva77::core {
namespace {

using testing::Fixtures;
using testing::HexBytes;
using testing::Split;

// Returns bytes 0, 1, 2, …; values past 255 wrap because of the cast to uint8_t.
std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

TEST(MnemonicFromEntropyTest, MatchesIndependentShake256) {
  for (const auto& c : Fixtures()["entropy_mnemonics"]) {
    auto m = DeriveMnemonicFromEntropy(HexBytes(c["entropy"]), c["count"].get<int>());
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->str(), c["mnemonic"].get<std::string>()) << c.dump();
  }
}

// A shorter count yields a prefix of a longer one from the same entropy, because words are read
// from one stream in order.
TEST(MnemonicFromEntropyTest, ShorterCountIsPrefixOfLonger) {
  auto e = Counting(32);
  auto nine = DeriveMnemonicFromEntropy(e, 9);
  auto eighteen = DeriveMnemonicFromEntropy(e, 18);
  ASSERT_TRUE(nine && eighteen);
  auto w18 = Split(eighteen->str());
  ASSERT_EQ(w18.size(), 18u);
  EXPECT_EQ(Split(nine->str()), std::vector<std::string>(w18.begin(), w18.begin() + 9));
}

// At least 32 bytes of entropy are required: 31 fails and 32 succeeds. Flipping the lowest bit of
// byte 63 changes the words, so bytes beyond the first 32 are not dropped.
TEST(MnemonicFromEntropyTest, EntropyLength) {
  auto short_entropy = DeriveMnemonicFromEntropy(Counting(31), 9);
  ASSERT_FALSE(short_entropy);
  EXPECT_EQ(short_entropy.error().Message(), "entropy too short: need at least 32 bytes");
  ASSERT_TRUE(DeriveMnemonicFromEntropy(Counting(32), 9));
  // Every byte counts, including those past the first 32.
  auto e = Counting(64);
  auto base = DeriveMnemonicFromEntropy(e, 9);
  e[63] ^= 1;
  auto changed = DeriveMnemonicFromEntropy(e, 9);
  ASSERT_TRUE(base && changed);
  EXPECT_NE(base->str(), changed->str());
}

// The accepted range is 0-2040 inclusive. A negative count and an oversized count get different
// messages, and even 2000000000 gets the too-large message. A count of 0 is accepted.
TEST(MnemonicFromEntropyTest, CountBounds) {
  struct Case { int count; const char* error; };
  for (const Case& c : std::vector<Case>{
           {-1, "invalid word count: -1 (must not be negative)"},
           {2041, "word count too large: 2041 (at most 2040)"},
           {2000000000, "word count too large: 2000000000 (at most 2040)"},
           {2040, nullptr},
           {0, nullptr}}) {
    auto m = DeriveMnemonicFromEntropy(Counting(32), c.count);
    if (c.error == nullptr) {
      ASSERT_TRUE(m) << c.count << ": " << m.error().Message();
      continue;
    }
    ASSERT_FALSE(m) << c.count;
    EXPECT_EQ(m.error().Message(), c.error);
  }
}

// The bytes ff ff fd 39 are read as the big-endian value 0xFFFFFD39, whose low 11 bits are 0x539,
// so the set high bits of 0xf8 play no part. Word 1 reads bytes 4-7 as v = 0, so its index is
// 0x9E3779B1 & 0x7FF = 0x1B1. Two words need 8 bytes: 12 bytes give the same words and 7 are
// refused.
TEST(GenerateWordsTest, IndexArithmetic) {
  const auto& fw = wordlists::FingerprintWords;
  ASSERT_EQ(fw.size(), 2048u);
  // Word 0: no multiplier, only the low 11 bits of the first four bytes.
  std::vector<std::uint8_t> e = {0xff, 0xff, 0xf8 | 0x05, 0x39, 0, 0, 0, 0};
  auto words = generateWordsFromEntropy(e, 2);
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[0], fw[0x539]);
  // Word 1: v = 0, so the index is the low 11 bits of 1 * 0x9E3779B1.
  EXPECT_EQ((*words)[1], fw[0x9E3779B1u & 0x7FF]);
  // Extra bytes are ignored; too few are refused.
  e.resize(12, 0xAB);
  auto again = generateWordsFromEntropy(e, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *words);
  auto short_e = generateWordsFromEntropy(std::vector<std::uint8_t>(7), 2);
  ASSERT_FALSE(short_e);
  EXPECT_EQ(short_e.error().Message(), "insufficient entropy: need 8 bytes, have 7");
}

// The salt depends on secret, passphrase, count, stretch and context, and each fixture case gives
// the exact hex result.
TEST(DerivationSaltTest, MatchesIndependentHkdf) {
  for (const auto& c : Fixtures()["derivation_salts"]) {
    auto salt = deriveDerivationSalt(c["secret"].get<std::string>(), c["passphrase"].get<std::string>(),
                                     c["count"].get<int>(), c["stretch"].get<int>(),
                                     c["context"].get<std::string>());
    ASSERT_TRUE(salt);
    EXPECT_EQ(util::HexEncode(*salt), c["salt"].get<std::string>()) << c.dump();
  }
}

// Changing any one of count, stretch, context or passphrase changes the salt. The precomposed "é"
// (U+00E9) and "e" followed by combining U+0301 give the same salt, so the secret is
// Unicode-normalised before use.
TEST(DerivationSaltTest, EveryInputEntersAndInputIsNormalised) {
  auto salt = [](std::string_view s, std::string_view p, int count, int stretch,
                 std::string_view ctx) {
    return util::HexEncode(*deriveDerivationSalt(s, p, count, stretch, ctx));
  };
  const auto ref = salt("Caf\u00e9-secret", "p", 12, 0, "QVA77-WALLET-001");
  EXPECT_NE(ref, salt("Caf\u00e9-secret", "p", 24, 0, "QVA77-WALLET-001"));
  EXPECT_NE(ref, salt("Caf\u00e9-secret", "p", 12, 1, "QVA77-WALLET-001"));
  EXPECT_NE(ref, salt("Caf\u00e9-secret", "p", 12, 0, "QVA77-BASE-IDENTITY"));
  EXPECT_NE(ref, salt("Caf\u00e9-secret", "q", 12, 0, "QVA77-WALLET-001"));
  EXPECT_EQ(ref, salt("Cafe\u0301-secret", "p", 12, 0, "QVA77-WALLET-001"));
}

// Stretching is checked against fixture chains. A factor of 0 or a negative factor returns the
// input unchanged.
TEST(StretchEntropyTest, MatchesIndependentSha256Chain) {
  for (const auto& c : Fixtures()["stretch"]) {
    auto out = stretchEntropy(HexBytes(c["input"]), c["factor"].get<int>());
    EXPECT_EQ(util::HexEncode(out), c["output"].get<std::string>()) << c.dump();
  }
  auto in = Counting(64);
  for (int factor : {0, -3}) EXPECT_EQ(util::HexEncode(stretchEntropy(in, factor)), util::HexEncode(in));
}

// Each of these runs Argon2id over 256 MiB; keep them few.
TEST(NativeFromSecretTest, MatchesIndependentArgon2AndHkdf) {
  const auto& fx = Fixtures()["native_secret"];
  const auto& wallet = fx[0];  // through DeriveWalletMnemonic, stretch 2, composed input
  ASSERT_EQ(wallet["context"], "QVA77-WALLET-001");
  auto w = DeriveWalletMnemonic(wallet["secret"].get<std::string>(),
                                wallet["passphrase"].get<std::string>(), wallet["count"].get<int>(),
                                wallet["stretch"].get<int>());
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->str(), wallet["mnemonic"].get<std::string>());

  // For index 7 the fixture's context is "QVA77-IDENTITY-007". Since the call passes only the
  // index, the function must build that zero-padded context itself.
  const auto& ident = fx[1];
  ASSERT_EQ(ident["context"], "QVA77-IDENTITY-007");
  auto i = DeriveIdentityMnemonic(ident["secret"].get<std::string>(),
                                  ident["passphrase"].get<std::string>(), 7);
  ASSERT_TRUE(i) << i.error().Message();
  EXPECT_EQ(i->str(), ident["mnemonic"].get<std::string>());
}

// With 2041 words the HKDF request exceeds its output limit before any word-count message can
// appear. The error is wrapped twice, each layer adding a prefix and keeping the inner error as
// Cause.
TEST(NativeFromSecretTest, HkdfLimitIsWrappedLayerByLayer) {
  auto m = DeriveWalletMnemonic("correct horse battery", "", 2041, 0);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message().rfind("entropy expansion failed: hkdf expansion failed: hkdf: ", 0), 0u)
      << m.error().Message();
  ASSERT_NE(m.error().Cause(), nullptr);
  EXPECT_NE(m.error().Cause()->Cause(), nullptr);
}

// Results are computed when the array is built. Index, secret and count checks each return their
// plain message, with no wrapping prefix.
TEST(NativeFromSecretTest, ChecksBeforeAnyHashing) {
  struct Case {
    const char* name;
    util::Result<util::SecretString> result;
    std::string error;
  };
  const Case cases[] = {
      {"identity index 0", DeriveIdentityMnemonic("correct horse battery", "", 0),
       "invalid identity index: 0 (must be 1-999)"},
      {"identity index 1000", DeriveIdentityMnemonic("correct horse battery", "", 1000),
       "invalid identity index: 1000 (must be 1-999)"},
      {"base with short secret", DeriveBaseIdentityMnemonic("short", ""),
       "secret must be at least 8 characters"},
      {"wallet with digits-only secret", DeriveWalletMnemonic("12345678", "", 12, 0),
       "secret cannot be numbers only - please include letters or symbols"},
      {"wallet with negative count", DeriveWalletMnemonic("correct horse battery", "", -9, 0),
       "invalid word count: -9 (must not be negative)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().Message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace qva77::core
