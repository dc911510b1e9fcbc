#pragma once
// Fixed labels that separate the derivations from one another.
//
// NEVER CHANGE ANY OF THESE VALUES. Every mnemonic, name, fingerprint, pepper
// and knock word this program has ever produced depends on them byte for byte;
// a changed label silently gives every user different wallets and identities.
// The browser pages carry their own copies of the proof salt pieces, which must
// stay identical to the ones here.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qva77::core {

// Proof salt: ProofSaltPrefix + purpose word + ProofSaltSuffix, e.g. "qva77-base-v1".
inline constexpr std::string_view ProofSaltPrefix = "qva77-";
inline constexpr std::string_view ProofSaltSuffix = "-v1";
inline constexpr std::string_view ProofPurposeBase = "base";
inline constexpr std::string_view ProofPurposeWallet = "wallet";

// First field of the native scheme's derivation-salt message and of the
// pepper-salt message.
inline constexpr std::string_view DeterministicSaltLabel = "QVA77-DERIVATION-SALT-V01";
// HKDF info of the native scheme's derivation salt.
inline constexpr std::string_view SaltDerivationInfo = "QVA77-salt-derivation";
// HKDF info of the word expansion.
inline constexpr std::string_view WordDerivationInfo = "QVA77-word-derivation";
// Second field of the pepper-salt message, and the HKDF info of the pepper salt.
inline constexpr std::string_view PepperDerivationTag = "QVA77-PEPPER-DERIVATION-v1";
inline constexpr std::string_view PepperSaltInfo = "QVA77-pepper-salt-derivation-v1";
// Appended to the user name to form the knock-word salt; HKDF info of the stream.
inline constexpr std::string_view KnockSaltSuffix = "-knock-salt-v1";
inline constexpr std::string_view KnockDerivationInfo = "knock-derivation";

// Identity label prefixes (user, user fingerprint, device name, device fingerprint).
inline constexpr std::string_view UserLabelPrefix = "user-";
inline constexpr std::string_view FingerprintLabelPrefix = "fingerprint-";
inline constexpr std::string_view DeviceNameLabelPrefix = "device-name-";
inline constexpr std::string_view DeviceFingerprintLabelPrefix = "device-fp-";

// HKDF infos of the proof-based identity derivations.
inline constexpr std::string_view UserFingerprintInfo = "qva77-user-fingerprint";
inline constexpr std::string_view UserNameInfo = "qva77-user-name";
inline constexpr std::string_view DeviceNameInfo = "qva77-device-name";
inline constexpr std::string_view DeviceFingerprintInfo = "qva77-device-fingerprint";

inline std::string ProofSalt(std::string_view purpose) {
  return fmt::format("{}{}{}", ProofSaltPrefix, purpose, ProofSaltSuffix);
}

// Index or device ID zero-padded to at least 3 (user) or 7 (device) digits, a
// hyphen, then the version: "user-001-1", "device-name-0001000-1".
inline std::string UserLabel(std::int64_t index, std::int64_t version) {
  return fmt::format("{}{:03}-{}", UserLabelPrefix, index, version);
}
inline std::string FingerprintLabel(std::int64_t index, std::int64_t version) {
  return fmt::format("{}{:03}-{}", FingerprintLabelPrefix, index, version);
}
inline std::string DeviceNameLabel(std::int64_t id, std::int64_t version) {
  return fmt::format("{}{:07}-{}", DeviceNameLabelPrefix, id, version);
}
inline std::string DeviceFingerprintLabel(std::int64_t id, std::int64_t version) {
  return fmt::format("{}{:07}-{}", DeviceFingerprintLabelPrefix, id, version);
}

}  // namespace qva77::core
