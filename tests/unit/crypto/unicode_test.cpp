/*
 * Checks the Unicode helpers and the random source. Nfkd and ToLower are compared with fixed
 * expected strings, and RandomHex and RandomBytes are checked for length, alphabet and variation.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/qva77/crypto/random.hpp"
#include "internal/qva77/crypto/unicode.hpp"

namespace qva77::crypto {
namespace {

TEST(UnicodeTest, Nfkd) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Each row pairs an input with its expected compatibility decomposition. In the invalid-byte
  // row, the lone 0xff byte passes through while the é on each side still splits into e plus a
  // combining acute accent. The expected value is split into two literals because a hex escape
  // consumes every following hex digit, so "\xffe" would be one escape.
  const Case cases[] = {
      {"composed e acute decomposes", "Caf\u00e9", "Cafe\u0301"},
      {"already decomposed stays", "Cafe\u0301", "Cafe\u0301"},
      {"ligature is a compatibility form", "\ufb01ne", "fine"},
      {"full-width digits become ASCII", "\uff11\uff12", "12"},
      {"hangul syllable decomposes to jamo", "\ud55c", "\u1112\u1161\u11ab"},
      {"plain ASCII untouched", "abc |09", "abc |09"},
      {"invalid byte kept, neighbours normalised", std::string("\u00e9\xff\u00e9"),
       std::string("e\u0301\xff" "e\u0301")},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Nfkd(c.in), c.out) << c.name;
}

TEST(UnicodeTest, ToLower) {
  EXPECT_EQ(ToLower("Abandon ZOO"), "abandon zoo");
  EXPECT_EQ(ToLower("\u00c4\u00d6\u00dc"), "\u00e4\u00f6\u00fc");
  EXPECT_EQ(ToLower("\u0394\u0399"), "\u03b4\u03b9");
  // ToLower is expected to turn a byte that is not valid UTF-8 into U+FFFD, whereas Nfkd keeps
  // such a byte as it is.
  EXPECT_EQ(ToLower(std::string("A\xff")), "a\ufffd");
}

TEST(RandomTest, FillsRequestedLengthAndDiffers) {
  std::set<std::string> seen;
  // Each 32-byte draw must give 64 lowercase hex digits. The set must hold four distinct strings
  // at the end, so any repeat fails the test.
  for (int i = 0; i < 4; ++i) {
    auto hex = RandomHex(32);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->size(), 64u);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*hex);
  }
  EXPECT_EQ(seen.size(), 4u);
  // A zero-length request must succeed with an empty buffer rather than fail.
  auto none = RandomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace qva77::crypto
