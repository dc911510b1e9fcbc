/*
 * Tests the pepper derived from a secret and passphrase, and the knock words derived from a pepper
 * and a username. Fixture peppers and word lists are compared exactly. DeriveKnockWords must equal
 * DerivePepper followed by DeriveKnockWordsFromPepper. Other tests fix the input checks and their
 * order, how secret errors are wrapped with context, and that the pepper salt depends on the
 * secret but not on the passphrase.
 */
#include <gtest/gtest.h>

#include "internal/qva77/core/knock.hpp"
#include "internal/qva77/core/pepper.hpp"
#include "tests/unit/core/fixtures.hpp"

namespace qva77::core {
namespace {

using testing::Fixtures;
using testing::HexBytes;

TEST(PepperTest, MatchesIndependentArgon2AndKnockWordsFollow) {
  const auto& fx = Fixtures()["pepper"];
  const std::string secret = fx["secret"], pass = fx["passphrase"];
  auto pepper = DerivePepper(secret, pass);
  ASSERT_TRUE(pepper) << pepper.error().Message();
  EXPECT_EQ(util::HexEncode(*pepper), fx["pepper"].get<std::string>());

  for (const auto& k : fx["knock"]) {
    auto words = DeriveKnockWordsFromPepper(*pepper, k["username"].get<std::string>(),
                                            k["count"].get<int>());
    ASSERT_TRUE(words) << words.error().Message();
    EXPECT_EQ(*words, k["words"].get<std::vector<std::string>>()) << k.dump();
  }
  // From the secret: the same pepper, then the same words.
  const auto& first = fx["knock"][0];
  // The direct path asks for 12 words, so it matches only if the first fixture case also holds 12
  // words.
  auto direct = DeriveKnockWords(secret, pass, first["username"].get<std::string>(), 12);
  ASSERT_TRUE(direct) << direct.error().Message();
  EXPECT_EQ(*direct, first["words"].get<std::vector<std::string>>());
}

// Words come from a stream read in order, so asking for 6 gives the first 6 of 12. The username
// enters the derivation, so "alice" and "bob" differ.
TEST(KnockWordsTest, StreamIsReadInOrderAndNameMatters) {
  std::vector<std::uint8_t> pepper(32, 0x42);
  auto six = DeriveKnockWordsFromPepper(pepper, "bob", 6);
  auto twelve = DeriveKnockWordsFromPepper(pepper, "bob", 12);
  auto other = DeriveKnockWordsFromPepper(pepper, "alice", 12);
  ASSERT_TRUE(six && twelve && other);
  EXPECT_EQ(*six, std::vector<std::string>(twelve->begin(), twelve->begin() + 6));
  EXPECT_NE(*twelve, *other);
}

// The pepper is checked before the count: an empty or 31-byte pepper with count 5 reports the
// pepper, not the count. The count must be even and within 6-24. So 4, 5, 7, 25, 26 and -6 fail,
// while 6 and 24 succeed with exactly that many words.
TEST(KnockWordsTest, ChecksInOrder) {
  const std::string badCount = "word count must be even between 6 and 24";
  struct Case {
    const char* name;
    std::size_t pepper;
    int count;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"empty pepper before count", 0, 5, "pepper is empty"},
      {"31-byte pepper before count", 31, 5, "pepper must be 32 bytes for HMAC-SHA256, got 31"},
      {"33-byte pepper", 33, 12, "pepper must be 32 bytes for HMAC-SHA256, got 33"},
      {"5 words", 32, 5, badCount},
      {"7 words", 32, 7, badCount},
      {"25 words", 32, 25, badCount},
      {"26 words", 32, 26, badCount},
      {"4 words", 32, 4, badCount},
      {"negative", 32, -6, badCount},
      {"6 words", 32, 6, ""},
      {"24 words", 32, 24, ""},
  };
  for (const auto& c : cases) {
    // Pepper bytes are all 1 here; only the length matters for these checks.
    auto words = DeriveKnockWordsFromPepper(std::vector<std::uint8_t>(c.pepper, 1), "bob", c.count);
    if (c.error.empty()) {
      ASSERT_TRUE(words) << c.name;
      EXPECT_EQ(words->size(), static_cast<std::size_t>(c.count)) << c.name;
    } else {
      ASSERT_FALSE(words) << c.name;
      EXPECT_EQ(words.error().Message(), c.error) << c.name;
    }
  }
}

// DerivePepper prefixes a secret error with "invalid master secret: " and keeps the inner error as
// Cause. DeriveKnockWords adds "failed to derive pepper: " on top, so the message reads outermost
// layer first.
TEST(PepperTest, SecretRuleIsWrapped) {
  auto pepper = DerivePepper("12345678", "");
  ASSERT_FALSE(pepper);
  EXPECT_EQ(pepper.error().Message(),
            "invalid master secret: secret cannot be numbers only - please include letters or symbols");
  EXPECT_NE(pepper.error().Cause(), nullptr);
  auto words = DeriveKnockWords("short", "", "bob", 12);
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().Message(),
            "failed to derive pepper: invalid master secret: secret must be at least 8 characters");
}

// The salt is 16 bytes. Changing only the passphrase keeps it the same, while changing one
// character of the secret changes it.
TEST(PepperTest, SaltIgnoresThePassphrase) {
  auto a = derivePepperSalt("correct horse battery", "one");
  auto b = derivePepperSalt("correct horse battery", "two");
  auto c = derivePepperSalt("correct horse batterz", "one");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

}  // namespace
}  // namespace qva77::core
