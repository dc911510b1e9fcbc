/*
 * Wraps three key derivation functions. PBKDF2 runs through PKCS5_PBKDF2_HMAC with SHA-256 or
 * SHA-512 and throws on failure. HKDF runs through OpenSSL's provider-based EVP_KDF interface,
 * with a parameter list built per call, and reports errors as a Result. Argon2id runs through the
 * reference library's argon2id_ctx; the three-argument form forwards to the full form with empty
 * secret and associated data. Every output is a SecretBytes buffer sized up front to the requested
 * length.
 */
#include "internal/qva77/crypto/kdf.hpp"

#include <stdexcept>

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace qva77::crypto {

namespace {

constexpr std::string_view kHkdfTooLong = "hkdf: requested {} bytes, more than the limit of {} bytes";

// PBKDF2 with a built-in digest fails only when the library is broken or out of
// memory; like the hashes, that throws.
util::SecretBytes Pbkdf2(const EVP_MD* md, Bytes password, Bytes salt, std::uint32_t iterations,
                         std::size_t out_len) {
  util::SecretBytes out(out_len);
  static const char kEmpty = 0;
  // An empty span may carry a null data pointer, so a static zero byte gives OpenSSL a valid
  // address while the length stays 0.
  const char* pw = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
  static const unsigned char kEmptySalt = 0;
  const unsigned char* s = salt.empty() ? &kEmptySalt : salt.data();
  // Lengths and the iteration count are narrowed to int, because this OpenSSL call takes int
  // parameters.
  if (PKCS5_PBKDF2_HMAC(pw, static_cast<int>(password.size()), s, static_cast<int>(salt.size()),
                        static_cast<int>(iterations), md, static_cast<int>(out_len),
                        out.data()) != 1) {
    throw std::runtime_error("pbkdf2 failed");
  }
  return out;
}

struct KdfFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

util::Result<util::SecretBytes> Hkdf(const char* digest, Bytes ikm, Bytes salt, Bytes info,
                                     std::size_t out_len) {
  // The limit is checked before anything is allocated. For example, 8161 bytes fails with the
  // formatted message, while 8160 is accepted.
  if (out_len > kHkdfMaxOutput) return util::Failf(fmt::runtime(kHkdfTooLong), out_len, kHkdfMaxOutput);
  util::SecretBytes out(out_len);
  // A zero-length request returns an empty buffer without touching OpenSSL.
  if (out_len == 0) return out;
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
  // The context holds its own reference to the KDF method, so the fetched handle can be released
  // right away.
  EVP_KDF_free(kdf);
  if (!ctx) return util::Fail("hkdf: unavailable");
  // OpenSSL takes the buffers as non-const void*, but only reads them.
  auto octets = [](const char* name, Bytes b) {
    return OSSL_PARAM_construct_octet_string(
        name, const_cast<std::uint8_t*>(b.data()), b.size());
  };
  // Five slots: digest, key, optional salt, optional info, and the end marker.
  OSSL_PARAM params[5];
  int n = 0;
  // A length of 0 lets OpenSSL take the string's length from its terminating null.
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, ikm);
  // An absent salt is treated as HashLen zero bytes, which RFC 5869 prescribes
  // for an empty one; OpenSSL rejects a zero-length salt parameter.
  if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return util::Fail("hkdf: derivation failed");
  }
  return out;
}

}  // namespace

util::SecretBytes Pbkdf2HmacSha256(Bytes password, Bytes salt, std::uint32_t iterations,
                                   std::size_t out_len) {
  return Pbkdf2(EVP_sha256(), password, salt, iterations, out_len);
}

util::SecretBytes Pbkdf2HmacSha512(Bytes password, Bytes salt, std::uint32_t iterations,
                                   std::size_t out_len) {
  return Pbkdf2(EVP_sha512(), password, salt, iterations, out_len);
}

util::Result<util::SecretBytes> HkdfSha256(Bytes ikm, Bytes salt, Bytes info, std::size_t out_len) {
  return Hkdf("SHA2-256", ikm, salt, info, out_len);
}

util::Result<util::SecretBytes> HkdfSha3_256(Bytes ikm, Bytes salt, Bytes info,
                                             std::size_t out_len) {
  return Hkdf("SHA3-256", ikm, salt, info, out_len);
}

util::Result<util::SecretBytes> Argon2id(Bytes password, Bytes salt, const Argon2Params& params) {
  // The empty secret and associated-data spans make this identical to plain Argon2id.
  return Argon2id(password, salt, {}, {}, params);
}

util::Result<util::SecretBytes> Argon2id(Bytes password, Bytes salt, Bytes secret, Bytes ad,
                                         const Argon2Params& p) {
  // p.out_len sizes both the buffer and ctx.outlen, so the two cannot disagree; ctx.outlen is
  // narrowed to 32 bits.
  util::SecretBytes out(p.out_len);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(p.out_len);
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = const_cast<std::uint8_t*>(ad.data());
  ctx.adlen = static_cast<std::uint32_t>(ad.size());
  ctx.t_cost = p.passes;
  ctx.m_cost = p.memory_kib;
  ctx.lanes = p.lanes;
  // The thread count equals the lane count; with NativeArgonLanes that means four threads.
  ctx.threads = p.lanes;
  ctx.version = ARGON2_VERSION_13;
  // The library wipes its 64-256 MiB work area on release; the inputs are ours.
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2id_ctx(&ctx);
  // The library's own error text for the return code becomes the message.
  if (rc != ARGON2_OK) return util::Failf("argon2id: {}", argon2_error_message(rc));
  return out;
}

}  // namespace qva77::crypto
