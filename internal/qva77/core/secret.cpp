/*
 * Checks a master secret against the length and not-only-digits rule, turns secret plus passphrase
 * into a hex proof with PBKDF2-HMAC-SHA-256, and turns such a hex proof back into the 9-word base
 * identity mnemonic. The proof links the two halves: deriveProofCLI produces it from the secret,
 * and getBaseMnemonicFromProof consumes it as entropy, so the base mnemonic can be rebuilt from
 * the proof without the secret.
 */
#include "internal/qva77/core/secret.hpp"

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/labels.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/crypto/kdf.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::core {

namespace {
constexpr auto kSecretTooShort = "secret must be at least {} characters";
constexpr std::string_view kSecretDigitsOnly =
    "secret cannot be numbers only - please include letters or symbols";
constexpr std::string_view kInvalidProofHex = "invalid proof hex";
constexpr std::string_view kMnemonicFailed = "failed to derive mnemonic";
}  // namespace

util::Status ValidateSecret(std::string_view secret) {
  // Length is counted in bytes, not characters, so a multi-byte character counts several times
  // towards the minimum of 8.
  if (secret.size() < static_cast<std::size_t>(MinSecretLength)) {
    return util::Failf(kSecretTooShort, MinSecretLength);
  }
  // Any byte outside '0'..'9' is part of a non-digit character (a stray byte of
  // broken UTF-8 decodes to the replacement character, also not a digit).
  for (char c : secret) {
    // The first byte outside '0'..'9' ends the check with success. Only a secret made entirely of
    // digits reaches the failure below: "12345678" fails, while "1234567a" passes at the 'a'.
    if (c < '0' || c > '9') return {};
  }
  return util::Fail(std::string(kSecretDigitsOnly));
}

util::SecretString deriveProofCLI(std::string_view secret, std::string_view passphrase,
                                  std::string_view purpose) {
  util::SecretString password = detail::Concat(secret, passphrase);
  std::string salt = ProofSalt(purpose);
  // 600000 iterations produce 32 bytes, which are hex-encoded into 64 digits.
  auto proof = crypto::Pbkdf2HmacSha256(util::Bytes(password.view()), util::Bytes(salt),
                                        ProofIterations, ProofLength);
  return util::SecretString(util::HexEncode(proof));
}

util::Result<util::SecretString> getBaseMnemonicFromProof(std::string_view proof_hex) {
  auto decoded = util::HexDecode(proof_hex);
  if (!decoded) return util::Wrapf(decoded.error(), kInvalidProofHex);
  // The decoded bytes are copied into a wiping buffer, and the plain vector is wiped at once, so
  // only the self-wiping copy lasts.
  util::SecretBytes proof(*decoded);
  util::Wipe(decoded->data(), decoded->size());
  // The word count is always BaseMnemonicWords (9); any error is returned with the mnemonic
  // context added.
  auto mnemonic = DeriveMnemonicFromEntropy(proof, BaseMnemonicWords);
  if (!mnemonic) return util::Wrapf(mnemonic.error(), kMnemonicFailed);
  return mnemonic;
}

}  // namespace qva77::core
