/*
 * Checks BIP-39 mnemonic derivation and checksum verification. DeriveBIP39MnemonicFromEntropy maps
 * entropy bytes to 12 or 24 words, DeriveBIP39Mnemonic first turns a secret and a passphrase into
 * entropy, and VerifyBIP39Checksum judges a word sequence. Expected words come from published
 * vectors and from JSON fixtures computed outside this code. The debug test flips the process-wide
 * DebugEnabled flag around a stdout capture, and it needs the wordlist loaded before the capture
 * starts.
 */
#include <gtest/gtest.h>

#include "internal/qva77/core/bip39.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/settings.hpp"
#include "tests/unit/core/fixtures.hpp"

namespace qva77::core {
namespace {

using testing::Fixtures;
using testing::HexBytes;
using testing::Split;

// Published BIP-39 English vectors (entropy -> mnemonic).
TEST(BIP39Test, PublishedVectors) {
  struct Case {
    std::string entropy, mnemonic;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
      {"9e885d952ad362caeb4efe34a8e91bd2",
       "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon art"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
       "worth useful legal winner thank year wave sausage worth title"},
      {"8080808080808080808080808080808080808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
       "doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
       "zoo vote"},
      {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
       "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
       "fancy gospel tennis maple dilemma loan word shrug inflict delay length"},
  };
  for (const auto& c : cases) {
    // Dereferencing the HexDecode result assumes the vector text is valid hex.
    auto e = *util::HexDecode(c.entropy);
    // Every vector here is either 16 bytes, giving 12 words, or 32 bytes, giving 24.
    int count = e.size() == 16 ? 12 : 24;
    auto m = DeriveBIP39MnemonicFromEntropy(e, count);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->str(), c.mnemonic) << c.entropy;
    // Each derived mnemonic must also pass the checksum check, which tests derivation and
    // verification against each other.
    EXPECT_TRUE(VerifyBIP39Checksum(Split(c.mnemonic))) << c.entropy;
  }
}

TEST(BIP39Test, FromEntropyMatchesIndependentFixtures) {
  // 10 bytes (expanded for both counts), 16 (as is for 12, expanded for 24),
  // 32 and 40 bytes (cut to 16 or 32).
  for (const auto& c : Fixtures()["bip39_entropy"]) {
    auto m = DeriveBIP39MnemonicFromEntropy(HexBytes(c["entropy"]), c["count"].get<int>());
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->str(), c["mnemonic"].get<std::string>()) << c.dump();
  }
}

// Both inputs are 32 bytes that share their first 16. Equal 12-word outputs show that bytes past
// the sixteenth are ignored, while different 24-word outputs show that they are read.
TEST(BIP39Test, TwelveWordsUseOnlyTheFirst16Bytes) {
  auto a = *util::HexDecode("000102030405060708090a0b0c0d0e0f" + std::string(32, 'a'));
  auto b = *util::HexDecode("000102030405060708090a0b0c0d0e0f" + std::string(32, 'b'));
  EXPECT_EQ(DeriveBIP39MnemonicFromEntropy(a, 12)->str(), DeriveBIP39MnemonicFromEntropy(b, 12)->str());
  EXPECT_NE(DeriveBIP39MnemonicFromEntropy(a, 24)->str(), DeriveBIP39MnemonicFromEntropy(b, 24)->str());
}

// Each fixture supplies a secret, a passphrase and a count, so this covers the whole path from
// secret to seed to words.
TEST(BIP39Test, FromSecretMatchesIndependentSeedFunction) {
  for (const auto& c : Fixtures()["bip39_secret"]) {
    auto m = DeriveBIP39Mnemonic(c["secret"].get<std::string>(), c["passphrase"].get<std::string>(),
                                 c["count"].get<int>());
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->str(), c["mnemonic"].get<std::string>()) << c.dump();
  }
}

// Both functions refuse any count but 12 and 24, including the QVA-77 counts 9 and 18, zero and
// negatives, and echo the count in the message. The entropy is 32 bytes, so length is never the
// reason for the refusal.
TEST(BIP39Test, WordCountRefused) {
  std::vector<std::uint8_t> e(32, 7);
  for (int count : {9, 18, 0, -12, 15}) {
    const std::string want = fmt::format("invalid BIP39 word count: {} (must be 12 or 24)", count);
    auto a = DeriveBIP39Mnemonic("correct horse battery", "", count);
    auto b = DeriveBIP39MnemonicFromEntropy(e, count);
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error().Message(), want);
    EXPECT_EQ(b.error().Message(), want);
  }
}

TEST(BIP39Test, VerifyChecksum) {
  const std::string valid12 =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  auto words = Split(valid12);
  // Returns a copy with one word replaced, so each case starts from the valid mnemonic.
  auto with = [&](std::size_t i, std::string w) {
    auto copy = words;
    copy[i] = std::move(w);
    return copy;
  };
  std::vector<std::string> capitals;
  // w is taken by value, so upper-casing it leaves words unchanged.
  for (auto w : words) {
    for (auto& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    capitals.push_back(w);
  }
  auto fifteen = words;
  fifteen.insert(fifteen.end(), {"legal", "winner", "thank"});
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool valid;
  };
  // Capitals still pass, so lookup ignores case, but a leading blank fails because nothing is
  // trimmed. Only 12 or 24 words are accepted, and an unknown word gives false rather than an
  // error.
  const Case cases[] = {
      {"valid", words, true},
      {"capitals", capitals, true},
      {"leading blank on a word", with(3, " year"), false},
      {"fifteen words", fifteen, false},
      // "yellow" (2040) and "zoo" (2047) share the entropy bits 0x7F; only the
      // checksum nibble differs (8 against F).
      {"last word replaced", with(11, "zoo"), false},
      {"unknown word", with(0, "legals"), false},
      {"eleven words", std::vector<std::string>(words.begin(), words.end() - 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyBIP39Checksum(c.words), c.valid) << c.name;
}

TEST(BIP39Test, DebugLines) {
  // Load first: the first load prints a debug block of its own.
  ASSERT_TRUE(EnsureWordlistLoaded());
  // The flag is process-wide, and it is cleared right after the capture so that later tests print
  // nothing.
  DebugEnabled = true;
  ::testing::internal::CaptureStdout();
  auto m = DeriveBIP39Mnemonic("correct horse battery", "", 12);
  std::string out = ::testing::internal::GetCapturedStdout();
  DebugEnabled = false;
  ASSERT_TRUE(m);
  // rfind with position 0 returns 0 only when the output starts with this prefix; 12 words mean 16
  // entropy bytes and 4 checksum bits.
  EXPECT_EQ(out.rfind("\n=== BIP39 DERIVATION DEBUG ===\nWord count: 12\nEntropy bytes: 16\n"
                      "Checksum bits: 4\nHash first byte: ", 0), 0u) << out;
  // The checksum value is the first hash byte's top nibble, the final byte that nibble shifted up.
  auto hash_at = out.find("Hash first byte: ") + 17;
  // Reads the two hex digits after the label; for example, a first byte of a7 must print a
  // checksum value of 0a and a final byte of a0.
  unsigned h = std::stoul(out.substr(hash_at, 2), nullptr, 16);
  EXPECT_NE(out.find(fmt::format("Checksum value: {:02x}\nFinal checksum byte: {:02x}\n", h >> 4,
                                 h & 0xF0)),
            std::string::npos) << out;
  // Derivation also prints its own checksum verification line.
  EXPECT_NE(out.find("[DEBUG] Checksum verification: expected="), std::string::npos) << out;

  ::testing::internal::CaptureStdout();
  // With debug off, a second derivation prints nothing at all, load block included.
  DeriveBIP39Mnemonic("correct horse battery", "", 12);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace qva77::core
