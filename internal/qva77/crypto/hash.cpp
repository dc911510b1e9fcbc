/*
 * One-shot SHA-256, SHA3-256, SHA3-512, SHAKE256 and HMAC-SHA-256 over OpenSSL. The fixed-size
 * digests and the SHAKE extendable output share one Digest helper, which fetches the algorithm by
 * name, hashes the whole input in a single update and throws on any failure. HMAC uses OpenSSL's
 * single-call HMAC function. SHAKE256 and HMAC results come back in wiping buffers, while the
 * plain digests are returned as arrays.
 */
#include "internal/qva77/crypto/hash.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qva77::crypto {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Hashing with a built-in digest only fails when the library is broken or out
// of memory; there is no sensible recovery, so it throws.
void Digest(const char* name, Bytes data, std::uint8_t* out, std::size_t out_len, bool xof) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The fetched digest is owned here and freed below on every path, including when any of the
  // steps fail.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  bool ok = ctx && md && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
            EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1;
  if (ok) {
    if (xof) {
      ok = EVP_DigestFinalXOF(ctx.get(), out, out_len) == 1;
    } else {
      unsigned int n = 0;
      // The reported length must equal the buffer size. A digest name that maps to a different
      // size counts as a failure, not as a short result.
      ok = EVP_DigestFinal_ex(ctx.get(), out, &n) == 1 && n == out_len;
    }
  }
  EVP_MD_free(md);
  if (!ok) throw std::runtime_error(std::string("digest failed: ") + name);
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(Bytes data) {
  std::array<std::uint8_t, 32> out{};
  Digest("SHA2-256", data, out.data(), out.size(), false);
  return out;
}

std::array<std::uint8_t, 32> Sha3_256(Bytes data) {
  std::array<std::uint8_t, 32> out{};
  Digest("SHA3-256", data, out.data(), out.size(), false);
  return out;
}

std::array<std::uint8_t, 64> Sha3_512(Bytes data) {
  std::array<std::uint8_t, 64> out{};
  Digest("SHA3-512", data, out.data(), out.size(), false);
  return out;
}

util::SecretBytes Shake256(Bytes data, std::size_t out_len) {
  util::SecretBytes out(out_len);
  // A zero-length request skips OpenSSL entirely and returns an empty buffer.
  if (out_len > 0) Digest("SHAKE256", data, out.data(), out_len, true);
  return out;
}

util::SecretBytes HmacSha256(Bytes key, Bytes data) {
  util::SecretBytes out(32);
  unsigned int n = 0;
  // An empty key still needs a valid address, so a static byte is passed with length 0.
  static const std::uint8_t kEmpty = 0;
  if (!HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
            data.data(), data.size(), out.data(), &n) ||
      n != 32) {
    throw std::runtime_error("hmac-sha256 failed");
  }
  return out;
}

}  // namespace qva77::crypto
