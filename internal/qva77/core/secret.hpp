#pragma once
// The master-secret rule and the proof that stands in for the secret.

#include <string_view>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::core {

inline constexpr int MinSecretLength = 8;        // bytes of UTF-8
inline constexpr unsigned ProofIterations = 600000;
inline constexpr std::size_t ProofLength = 32;   // bytes; 64 hex digits on the wire

// At least 8 bytes and not made of ASCII digits only.
util::Status ValidateSecret(std::string_view secret);

// PBKDF2-HMAC-SHA-256 over secret+passphrase with the purpose's proof salt,
// as 64 lower-case hex digits. No normalisation or trimming happens here.
util::SecretString deriveProofCLI(std::string_view secret, std::string_view passphrase,
                                  std::string_view purpose);

// The 9-word base identity mnemonic for a "base" proof given in hex.
util::Result<util::SecretString> getBaseMnemonicFromProof(std::string_view proof_hex);

}  // namespace qva77::core
