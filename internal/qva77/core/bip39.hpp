#pragma once
// BIP-39 mode: standard 12- or 24-word mnemonics from derived entropy.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::core {

// From the master secret: the BIP-39 seed function with the secret as sentence.
util::Result<util::SecretString> DeriveBIP39Mnemonic(std::string_view secret,
                                                     std::string_view passphrase, int word_count);
// From entropy, such as a "wallet" proof.
util::Result<util::SecretString> DeriveBIP39MnemonicFromEntropy(ByteSpan entropy, int word_count);

// Entropy + checksum buffer (17 or 33 bytes) to words, 11 bits per word.
util::Result<std::vector<std::string>> convertToBIP39Words(ByteSpan buffer, int word_count);

// True only for 12 or 24 list words (any letter case) with a correct checksum.
bool VerifyBIP39Checksum(std::span<const std::string> words);

}  // namespace qva77::core
