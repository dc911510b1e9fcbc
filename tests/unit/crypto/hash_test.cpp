// Published vectors (FIPS 180-4, FIPS 202 and RFC 4231-style HMAC) for the hash wrappers.
#include <gtest/gtest.h>

#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::crypto {
namespace {

using util::Bytes;
using util::HexEncode;

// Text is turned into its bytes with Bytes, and each digest is compared as lower-case hex. The
// empty input is also covered for SHA3-256.
TEST(HashTest, PublishedDigests) {
  EXPECT_EQ(HexEncode(Sha256(Bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexEncode(Sha3_256(Bytes(""))),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  EXPECT_EQ(HexEncode(Sha3_256(Bytes("abc"))),
            "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(HexEncode(Sha3_512(Bytes("abc"))),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
            "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
  EXPECT_EQ(HexEncode(HmacSha256(Bytes("key"), Bytes("The quick brown fox jumps over the lazy dog"))),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

// The output length is a parameter. A 5-byte read equals the first 10 hex digits of the 64-byte
// read, and a length of 0 gives an empty result.
TEST(HashTest, Shake256AnyLengthIsAPrefixOfLonger) {
  EXPECT_EQ(HexEncode(Shake256(Bytes(""), 32)),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
  const std::string abc512 =
      "483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739"
      "d5a15bef186a5386c75744c0527e1faa9f8726e462a12a4feb06bd8801e751e4";
  EXPECT_EQ(HexEncode(Shake256(Bytes("abc"), 64)), abc512);
  EXPECT_EQ(HexEncode(Shake256(Bytes("abc"), 5)), abc512.substr(0, 10));
  EXPECT_TRUE(Shake256(Bytes("abc"), 0).empty());
}

}  // namespace
}  // namespace qva77::crypto
