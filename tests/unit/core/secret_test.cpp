/*
 * Tests the secret rules and the proof step. ValidateSecret is fixed case by case on byte length
 * and on the digits-only rule. deriveProofCLI is compared with fixture proofs.
 * getBaseMnemonicFromProof is checked for hex in either case and for the prefixes of its errors.
 */
#include <gtest/gtest.h>

#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/core/secret.hpp"
#include "tests/unit/core/fixtures.hpp"

namespace qva77::core {
namespace {

using testing::Fixtures;

// Length counts UTF-8 bytes, not characters, so four two-byte letters pass and three fail. Only
// ASCII 0-9 count as digits: a blank, full-width digits or an invalid byte make a secret
// acceptable, and eight blanks pass.
TEST(ValidateSecretTest, Rules) {
  const std::string tooShort = "secret must be at least 8 characters";
  const std::string digitsOnly = "secret cannot be numbers only - please include letters or symbols";
  struct Case {
    const char* name;
    std::string secret;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"empty", "", tooShort},
      {"seven ASCII characters", "abcdefg", tooShort},
      {"eight ASCII characters", "abcdefgh", ""},
      {"four two-byte characters are 8 bytes", "\u00e4\u00f6\u00fc\u00df", ""},
      {"three two-byte characters are 6 bytes", "\u00e4\u00f6\u00fc", tooShort},
      {"eight digits", "12345678", digitsOnly},
      {"long run of digits", "12345678901234567890", digitsOnly},
      {"seven digits then a letter", "1234567a", ""},
      {"digits with a blank", "1234 5678", ""},
      {"eight full-width digits", "\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18", ""},
      {"digits with an invalid byte", std::string("1234567\xff"), ""},
      {"only blanks", "        ", ""},
  };
  // An empty expected error means the secret must be accepted. Otherwise the exact message must
  // match.
  for (const auto& c : cases) {
    auto st = ValidateSecret(c.secret);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.error) << c.name;
    }
  }
}

TEST(ProofTest, MatchesIndependentPbkdf2) {
  for (const auto& c : Fixtures()["proofs"]) {
    auto proof = deriveProofCLI(c["secret"].get<std::string>(), c["passphrase"].get<std::string>(),
                                c["purpose"].get<std::string>());
    EXPECT_EQ(proof.str(), c["proof"].get<std::string>()) << c.dump();
  }
  // The fixtures include: "base" vs "wallet" differ; moving text from the end
  // of the secret to the passphrase keeps the proof; composed vs decomposed differ.
  const auto& p = Fixtures()["proofs"];
  EXPECT_NE(p[0]["proof"], p[1]["proof"]);
  EXPECT_EQ(p[1]["proof"], p[2]["proof"]);
  EXPECT_NE(p[3]["proof"], p[4]["proof"]);
}

// Lower-case and upper-case hex decode to the same bytes and so give the same mnemonic.
TEST(BaseMnemonicFromProofTest, DecodesEitherCase) {
  const auto& fx = Fixtures()["base_mnemonic"];
  const std::string hex = fx["proof"];
  std::string upper = hex;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const auto& in : {hex, upper}) {
    auto m = getBaseMnemonicFromProof(in);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->str(), fx["mnemonic"].get<std::string>());
  }
}

// Hex decoding runs first: an odd length or a non-hex digit gets the "invalid proof hex: " prefix.
// Valid hex of 31 bytes decodes but fails the 32-byte entropy minimum, wrapped as "failed to
// derive mnemonic: ". Every case keeps its inner error as Cause.
TEST(BaseMnemonicFromProofTest, Errors) {
  const std::string hex = Fixtures()["base_mnemonic"]["proof"];
  struct Case {
    const char* name;
    std::string input;
    std::string prefix;
  };
  const Case cases[] = {
      {"62 digits (31 bytes)", hex.substr(0, 62),
       "failed to derive mnemonic: entropy too short: need at least 32 bytes"},
      {"odd length", hex.substr(0, 63), "invalid proof hex: "},
      {"non-hex digit", "zz" + hex.substr(2), "invalid proof hex: "},
  };
  for (const auto& c : cases) {
    auto m = getBaseMnemonicFromProof(c.input);
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error().Message().rfind(c.prefix, 0), 0u) << c.name << ": " << m.error().Message();
    EXPECT_NE(m.error().Cause(), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace qva77::core
