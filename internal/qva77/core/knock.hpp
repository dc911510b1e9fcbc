#pragma once
// Knock words: a short list of BIP-39 words from the pepper and the user name.

#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/util/error.hpp"

namespace qva77::core {

inline constexpr int MinKnockWords = 6;
inline constexpr int MaxKnockWords = 24;

util::Result<std::vector<std::string>> DeriveKnockWords(std::string_view secret,
                                                        std::string_view passphrase,
                                                        std::string_view username, int count);
util::Result<std::vector<std::string>> DeriveKnockWordsFromPepper(ByteSpan pepper,
                                                                  std::string_view username,
                                                                  int count);

}  // namespace qva77::core
