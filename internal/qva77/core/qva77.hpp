#pragma once
// The native mnemonic scheme (mode "qva77"): words from the BIP-39 English
// list, any count, no checksum.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::core {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::string_view BaseIdentityContext = "QVA77-BASE-IDENTITY";
inline constexpr int BaseMnemonicWords = 9;
inline constexpr int MinIdentityIndex = 1;
inline constexpr int MaxIdentityIndex = 999;
inline constexpr std::size_t MinEntropyLength = 32;
inline constexpr std::uint32_t WordIndexMultiplier = 2654435761u;  // 0x9E3779B1

// Argon2id cost of the secret-based path: 8 passes over 256 MiB on 4 lanes.
inline constexpr std::uint32_t NativeArgonPasses = 8;
inline constexpr std::uint32_t NativeArgonMemoryKiB = 262144;
inline constexpr std::uint32_t NativeArgonLanes = 4;
inline constexpr std::size_t NativeArgonKeyLength = 64;

// From the master secret (slow, memory-hard).
util::Result<util::SecretString> DeriveBaseIdentityMnemonic(std::string_view secret,
                                                            std::string_view passphrase);
util::Result<util::SecretString> DeriveIdentityMnemonic(std::string_view secret,
                                                        std::string_view passphrase, int index);
util::Result<util::SecretString> DeriveWalletMnemonic(std::string_view secret,
                                                      std::string_view passphrase, int word_count,
                                                      int stretch);

// From at least 32 bytes of entropy, such as a proof (fast).
util::Result<util::SecretString> DeriveMnemonicFromEntropy(ByteSpan entropy, int word_count);

// The steps of the secret-based path, exposed for testing.
util::Result<util::SecretString> deriveMnemonicWithContext(std::string_view secret,
                                                           std::string_view passphrase,
                                                           int word_count, int stretch,
                                                           std::string_view context);
util::Result<util::SecretBytes> deriveDerivationSalt(std::string_view secret,
                                                     std::string_view passphrase, int word_count,
                                                     int stretch, std::string_view context);
util::Result<util::SecretBytes> expandEntropy(std::string_view secret, std::string_view passphrase,
                                              ByteSpan salt, int word_count, int stretch);
util::SecretBytes stretchEntropy(ByteSpan input, int factor);
util::Result<std::vector<std::string>> generateWordsFromEntropy(ByteSpan entropy, int word_count);

// Joins words with single blanks into a wiping buffer and wipes the words.
util::SecretString JoinWords(std::vector<std::string>& words);

}  // namespace qva77::core
