#pragma once
// Small text codecs shared by every unit.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/util/error.hpp"

namespace qva77::util {

// Lower-case hexadecimal, two digits per byte, high nibble first.
std::string HexEncode(std::span<const std::uint8_t> bytes);
// Accepts upper- and lower-case digits; errors on odd length or a non-hex digit.
Result<std::vector<std::uint8_t>> HexDecode(std::string_view hex);

// Standard Base64 with padding.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

// The "%q" form: double quotes around the text, a backslash before an embedded
// double quote or backslash, escapes for control characters (\n, \t, \x01, ...).
std::string Quote(std::string_view s);

inline std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace qva77::util
