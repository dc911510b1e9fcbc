#pragma once
// Unicode helpers over utf8proc.

#include <string>
#include <string_view>

namespace qva77::crypto {

// Compatibility decomposition (NFKD). Bytes that are not valid UTF-8 are kept
// as they are; the valid stretches around them are normalised.
std::string Nfkd(std::string_view s);

// Full-text Unicode lower-casing, one code point at a time. A byte that is not
// valid UTF-8 becomes U+FFFD.
std::string ToLower(std::string_view s);

}  // namespace qva77::crypto
