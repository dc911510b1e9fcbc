/*
 * Checks the text and error utilities: hex and Base64 round trips against known answers, string
 * quoting, Error wrapping with its cause chain, and that moving a SecretString leaves the source
 * empty.
 */
#include "internal/qva77/util/text.hpp"

#include <gtest/gtest.h>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::util {
namespace {

// Decoding accepts upper-case and lower-case digits. An odd digit count or a non-hex character
// gives no value.
TEST(Hex, RoundTripAndErrors) {
  std::vector<std::uint8_t> b = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(HexEncode(b), "000fa5ff");
  EXPECT_EQ(*HexDecode("000FA5ff"), b);
  EXPECT_FALSE(HexDecode("abc").has_value());
  EXPECT_FALSE(HexDecode("zz").has_value());
}

TEST(Base64, KnownAnswersRfc4648) {
  struct Case { std::string plain, encoded; };
  for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                         {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(Base64Encode(Bytes(c.plain)), c.encoded);
    auto d = Base64Decode(c.encoded);
    ASSERT_TRUE(d.has_value()) << c.encoded;
    EXPECT_EQ(std::string(d->begin(), d->end()), c.plain);
  }
  // These are rejected: padding of the wrong length, too much padding, data after the padding, and
  // a character outside the alphabet.
  for (std::string bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

// Quotes, backslashes and control characters are escaped, with byte 1 written as a hex escape.
// Non-ASCII UTF-8 is left unchanged.
TEST(Quote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(Quote("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\x01\"");
  EXPECT_EQ(Quote("héllo"), "\"héllo\"");
}

// Wrap joins the outer and inner messages with ": " and keeps the inner error as Cause. Is and
// Root both find that inner error through the chain.
TEST(Error, WrapKeepsCause) {
  Error inner("file not found");
  Error outer = Error::Wrap("failed to read encrypted file", inner);
  EXPECT_EQ(outer.Message(), "failed to read encrypted file: file not found");
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Message(), "file not found");
  EXPECT_TRUE(outer.Is("file not found"));
  EXPECT_EQ(outer.Root().Message(), "file not found");
}

TEST(SecretString, MoveLeavesSourceEmpty) {
  SecretString a(std::string("correct horse"));
  SecretString b(std::move(a));
  EXPECT_EQ(b.str(), "correct horse");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace qva77::util
