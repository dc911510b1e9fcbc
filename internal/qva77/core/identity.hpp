#pragma once
// Identity records and the derivation of user, device and server identities.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/util/error.hpp"

namespace qva77::core {

inline constexpr std::int64_t MinUserIndex = 1;
inline constexpr std::int64_t MaxUserIndex = 999;
inline constexpr std::int64_t MinDeviceID = 1000;
inline constexpr std::int64_t MaxDeviceID = 9999999;

// The general identity record (user, device, server). JSON members in this
// order; DeviceID, DeviceName, FirstName, LastName, UserIdentity, ServerID and
// the keys are left out when zero or empty; keys are standard Base64.
struct Identity {
  IdentityType Type;
  std::int64_t Index = 0;
  std::int64_t DeviceID = 0;
  std::string DeviceName;
  std::string Fingerprint;
  std::int64_t Version = 0;
  std::string FirstName;
  std::string LastName;
  std::string UserIdentity;
  std::string ServerID;
  std::vector<std::uint8_t> DilithiumPublicKey;
  std::vector<std::uint8_t> Ed25519PublicKey;
  std::int64_t CreatedAt = 0;

  bool operator==(const Identity&) const = default;
};

// An identity derived from a mnemonic, as shown to the user. No member omitted.
struct KIVOIdentity {
  std::int64_t IdentityIndex = 0;
  std::string FirstName;
  std::string LastName;
  std::string FullName;
  std::string UserIdentity;
  std::string Fingerprint;
  std::string FullFP;
  core::Mode Mode;
  std::int64_t CreatedAt = 0;

  bool operator==(const KIVOIdentity&) const = default;
};

nlohmann::ordered_json ToJson(const Identity& id);
nlohmann::ordered_json ToJson(const KIVOIdentity& id);
// Members are matched exactly first, then without regard to case; unknown
// members are ignored, null leaves a field at its default; a wrong type fails.
util::Result<Identity> IdentityFromJson(const nlohmann::json& j);
util::Result<KIVOIdentity> KIVOIdentityFromJson(const nlohmann::json& j);

void to_json(nlohmann::ordered_json& j, const Identity& id);
void to_json(nlohmann::ordered_json& j, const KIVOIdentity& id);

// User identity (index < 1000) or device identity (1000 and above) from a
// 9-word base mnemonic.
util::Result<KIVOIdentity> DeriveIdentityFromMnemonic(std::span<const std::string> words,
                                                      std::int64_t index);

// From secret and passphrase (two Argon2id runs of 64 MiB). The fingerprint
// and device operations report an Argon2id failure (out of memory) as an error.
util::Result<Identity> DeriveUserIdentity(std::string_view secret, std::string_view passphrase,
                                          std::int64_t index, std::int64_t version);
util::Result<std::string> DeriveIdentityFingerprint(std::string_view secret,
                                                    std::string_view passphrase,
                                                    std::int64_t index, std::int64_t version);
util::Result<KIVOIdentity> DeriveKIVOIdentity(std::string_view secret,
                                              std::string_view passphrase, std::int64_t index);

// From a proof; never fail, placeholders instead.
std::string DeriveUserFingerprintFromProof(ByteSpan proof, std::int64_t index);
struct UserName {
  std::string FirstName;
  std::string LastName;
};
UserName DeriveUserNameFromProof(ByteSpan proof, std::int64_t index);

// First 16 bytes of SHA3-256 of the fingerprint, as 32 hex digits.
std::string GetIdentityFingerprintHash(std::string_view fingerprint);

// Device and server identities.
util::Result<Identity> DeriveDeviceIdentity(std::string_view secret, std::string_view passphrase,
                                            std::int64_t id, std::int64_t version);
util::Result<Identity> DeriveServerIdentity(std::string_view secret, std::string_view passphrase,
                                            std::string_view server_id, std::int64_t id,
                                            std::int64_t version);
util::Result<std::string> DeriveDeviceName(std::string_view secret, std::string_view passphrase,
                                           std::int64_t id, std::int64_t version);
util::Result<std::string> DeriveDeviceFingerprint(std::string_view secret,
                                                  std::string_view passphrase, std::int64_t id,
                                                  std::int64_t version);
std::string DeriveDeviceNameFromProof(ByteSpan proof, std::int64_t id);
std::string DeriveDeviceFingerprintFromProof(ByteSpan proof, std::int64_t id);

}  // namespace qva77::core
