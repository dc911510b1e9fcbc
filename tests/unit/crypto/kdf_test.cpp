// Published vectors for PBKDF2, HKDF (RFC 5869) and Argon2id (RFC 9106), and
// the HKDF output limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/qva77/crypto/kdf.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::crypto {
namespace {

using util::Bytes;
using util::HexEncode;

// Dereferences the decode result without checking it, so only valid hex literals may be passed.
std::vector<std::uint8_t> Hex(std::string_view h) { return *util::HexDecode(h); }
// Returns n copies of byte b.
std::vector<std::uint8_t> Repeat(std::uint8_t b, std::size_t n) { return std::vector<std::uint8_t>(n, b); }

// Argument order is password, salt, iteration count, then output length in bytes.
TEST(Pbkdf2Test, PublishedVectors) {
  // RFC 7914, section 11.
  EXPECT_EQ(HexEncode(Pbkdf2HmacSha256(Bytes("passwd"), Bytes("salt"), 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // BIP-39 reference vector: seed of "abandon ... about" with passphrase "TREZOR".
  EXPECT_EQ(HexEncode(Pbkdf2HmacSha512(
                Bytes("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                      "abandon abandon about"),
                Bytes("mnemonicTREZOR"), 2048, 64)),
            "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e5349553"
            "1f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04");
}

// One HKDF case: input keying material, salt, info, requested length in bytes, and the expected
// output as lower-case hex.
struct HkdfCase {
  const char* name;
  std::vector<std::uint8_t> ikm, salt, info;
  std::size_t length;
  std::string okm;
};

// The long case builds three 80-byte inputs counting up from 0x00, 0x60 and 0xb0. Case A.3 passes
// an empty salt and empty info.
TEST(HkdfTest, Rfc5869Sha256Vectors) {
  std::vector<std::uint8_t> long_ikm, long_salt, long_info;
  for (int i = 0; i < 80; ++i) {
    long_ikm.push_back(static_cast<std::uint8_t>(i));
    long_salt.push_back(static_cast<std::uint8_t>(0x60 + i));
    long_info.push_back(static_cast<std::uint8_t>(0xb0 + i));
  }
  const std::vector<HkdfCase> cases = {
      {"A.1 basic", Repeat(0x0b, 22), Hex("000102030405060708090a0b0c"), Hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2 long inputs", long_ikm, long_salt, long_info, 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3 empty salt and info", Repeat(0x0b, 22), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    auto okm = HkdfSha256(c.ikm, c.salt, c.info, c.length);
    ASSERT_TRUE(okm) << c.name;
    EXPECT_EQ(HexEncode(*okm), c.okm) << c.name;
  }
}

// kHkdfMaxOutput is 8160 bytes, which is 255 blocks of 32 bytes, for both digests. One byte more
// is an error whose message names the requested 8161.
TEST(HkdfTest, OutputLimitIsAnErrorForBothDigests) {
  const auto ikm = Repeat(0x0b, 22);
  for (auto* kdf : {&HkdfSha256, &HkdfSha3_256}) {
    auto max = kdf(ikm, {}, Bytes("info"), kHkdfMaxOutput);
    ASSERT_TRUE(max);
    EXPECT_EQ(max->size(), 8160u);
    auto over = kdf(ikm, {}, Bytes("info"), kHkdfMaxOutput + 1);
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().Message().find("8161"), std::string::npos) << over.error().Message();
  }
}

// Identical inputs give different output through SHA3-256 and SHA-256. A 10-byte request equals
// the first 10 bytes of a 64-byte request.
TEST(HkdfTest, Sha3IsNotSha2AndShortReadsArePrefixes) {
  const auto ikm = Repeat(0x0b, 22);
  auto a = HkdfSha3_256(ikm, Bytes("salt"), Bytes("info"), 64);
  auto b = HkdfSha256(ikm, Bytes("salt"), Bytes("info"), 64);
  auto c = HkdfSha3_256(ikm, Bytes("salt"), Bytes("info"), 10);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::equal(c->begin(), c->end(), a->begin()));
}

// The parameter order is time cost, memory in KiB, parallelism, then tag length. This overload
// takes password, salt, secret and associated data.
TEST(Argon2idTest, Rfc9106Vector) {
  // RFC 9106, section 5.3: Argon2id v0x13, t=3, m=32 KiB, p=4, 32-byte tag.
  auto tag = Argon2id(Repeat(0x01, 32), Repeat(0x02, 16), Repeat(0x03, 8), Repeat(0x04, 12),
                      {3, 32, 4, 32});
  ASSERT_TRUE(tag) << tag.error().Message();
  EXPECT_EQ(HexEncode(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The two-input overload has no secret and no associated data. Memory 65536 KiB matches the
// command's -m 16, which means 2^16 KiB.
TEST(Argon2idTest, MatchesArgon2CommandLineWithoutSecretOrAd) {
  // printf password | argon2 somesalt -id -t 2 -m 16 -p 4 -l 24 -r
  auto tag = Argon2id(Bytes("password"), Bytes("somesalt"), {2, 65536, 4, 24});
  ASSERT_TRUE(tag) << tag.error().Message();
  EXPECT_EQ(HexEncode(*tag), "1758c6d82577fcdafec91b88b0f2b0d09f6be2cedc247054");
}

// Bad parameters return an error rather than aborting. A 4-byte salt gives a message containing
// "argon2id: ", and a time cost of 0 also fails.
TEST(Argon2idTest, InvalidParametersAreErrors) {
  auto short_salt = Argon2id(Bytes("password"), Bytes("salt"), {1, 64, 1, 32});
  ASSERT_FALSE(short_salt);
  EXPECT_NE(short_salt.error().Message().find("argon2id: "), std::string::npos);
  EXPECT_FALSE(Argon2id(Bytes("password"), Bytes("somesalt"), {0, 64, 1, 32}));
}

}  // namespace
}  // namespace qva77::crypto
