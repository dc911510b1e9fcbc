#pragma once
// The per-user pepper handed to a ZELK server at sign-in.

#include <string_view>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::core {

inline constexpr std::size_t PepperLength = 32;

// Argon2id (4 passes, 64 MiB, 4 lanes) over NFKD(secret)+NFKD(passphrase).
util::Result<util::SecretBytes> DerivePepper(std::string_view secret, std::string_view passphrase);
// 16-byte salt from the normalised secret only.
util::Result<util::SecretBytes> derivePepperSalt(std::string_view normalized_secret,
                                                 std::string_view normalized_passphrase);

}  // namespace qva77::core
