#pragma once
// Key derivation functions. Every output holds key material and wipes itself.

#include <cstddef>
#include <cstdint>

#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::crypto {

// PBKDF2 (RFC 8018) with HMAC-SHA-256 / HMAC-SHA-512.
util::SecretBytes Pbkdf2HmacSha256(Bytes password, Bytes salt, std::uint32_t iterations,
                                   std::size_t out_len);
util::SecretBytes Pbkdf2HmacSha512(Bytes password, Bytes salt, std::uint32_t iterations,
                                   std::size_t out_len);

// HKDF (RFC 5869), extract and expand. An empty salt means HashLen zero bytes.
// Both digests are 32 bytes long, so at most 255 * 32 = 8160 bytes can be read;
// asking for more is an error, never a short output.
inline constexpr std::size_t kHkdfMaxOutput = 255 * 32;
util::Result<util::SecretBytes> HkdfSha256(Bytes ikm, Bytes salt, Bytes info, std::size_t out_len);
util::Result<util::SecretBytes> HkdfSha3_256(Bytes ikm, Bytes salt, Bytes info, std::size_t out_len);

// Argon2id version 0x13 (RFC 9106) without secret value or associated data.
struct Argon2Params {
  std::uint32_t passes;
  std::uint32_t memory_kib;
  std::uint32_t lanes;
  std::size_t out_len;
};
util::Result<util::SecretBytes> Argon2id(Bytes password, Bytes salt, const Argon2Params& params);

// The same with the optional secret value K and associated data X, which the
// system itself never sets; kept so the published test vectors can be checked.
util::Result<util::SecretBytes> Argon2id(Bytes password, Bytes salt, Bytes secret, Bytes ad,
                                         const Argon2Params& params);

}  // namespace qva77::crypto
