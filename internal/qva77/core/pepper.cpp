/*
 * Derives the 32-byte pepper in two steps. First, HKDF-SHA256 expands a 16-byte salt from a
 * bar-joined message that holds the normalised secret. Then Argon2id hashes the normalised secret
 * followed by the normalised passphrase under that salt. Because the salt ignores the passphrase,
 * two passphrases on one secret share a salt but still give different peppers.
 */
#include "internal/qva77/core/pepper.hpp"

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/labels.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/crypto/kdf.hpp"

namespace qva77::core {

namespace {
constexpr std::string_view kInvalidSecret = "invalid master secret";
constexpr std::string_view kSaltFailed = "salt derivation failed";
constexpr std::string_view kHkdfSaltFailed = "hkdf salt derivation failed";
constexpr auto kPepperSaltMessage = "{}|{}|{}|{}";
constexpr std::size_t kPepperSaltLength = 16;
// Four passes over 64 MiB on 4 lanes.
constexpr crypto::Argon2Params kPepperArgon{4, 65536, 4, PepperLength};
}  // namespace

util::Result<util::SecretBytes> DerivePepper(std::string_view secret, std::string_view passphrase) {
  // The raw secret is checked before normalisation, so an invalid one fails before any Argon2id
  // work.
  if (auto st = ValidateSecret(secret); !st) return util::Wrapf(st.error(), kInvalidSecret);
  auto s = detail::NfkdSecret(secret);
  auto p = detail::NfkdSecret(passphrase);
  auto salt = derivePepperSalt(s.view(), p.view());
  if (!salt) return util::Wrapf(salt.error(), kSaltFailed);
  // The password is the secret directly followed by the passphrase; an empty passphrase leaves
  // just the secret.
  auto password = detail::Concat(s.view(), p.view());
  return crypto::Argon2id(util::Bytes(password.view()), *salt, kPepperArgon);
}

util::Result<util::SecretBytes> derivePepperSalt(std::string_view normalized_secret,
                                                 std::string_view /*normalized_passphrase*/) {
  // The passphrase stays out of the salt on purpose: it enters the Argon2id
  // password only.
  util::SecretString message(fmt::format(kPepperSaltMessage, DeterministicSaltLabel,
                                         PepperDerivationTag, normalized_secret, PepperLength));
  // The salt is empty and the message is the input keying material.
  auto salt = crypto::HkdfSha256(util::Bytes(message.view()), {}, util::Bytes(PepperSaltInfo),
                                 kPepperSaltLength);
  if (!salt) return util::Wrapf(salt.error(), kHkdfSaltFailed);
  return salt;
}

}  // namespace qva77::core
