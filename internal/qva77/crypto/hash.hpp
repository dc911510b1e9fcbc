#pragma once
// One-shot hashes over OpenSSL 3's EVP interface.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::crypto {

using Bytes = std::span<const std::uint8_t>;

std::array<std::uint8_t, 32> Sha256(Bytes data);
std::array<std::uint8_t, 32> Sha3_256(Bytes data);
std::array<std::uint8_t, 64> Sha3_512(Bytes data);
// SHAKE256 extendable output of any length.
util::SecretBytes Shake256(Bytes data, std::size_t out_len);
util::SecretBytes HmacSha256(Bytes key, Bytes data);

}  // namespace qva77::crypto
