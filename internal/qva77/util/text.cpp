/*
 * Converts bytes to and from lower-case hex and padded standard Base64, and quotes text with
 * backslash escapes for use in messages. Each decoder returns a Result holding either the bytes or
 * a failure message that names the bad character or its input offset. HexDecode uses Quote to show
 * a bad digit. The encoders reserve the exact output size up front, then walk the input in fixed
 * groups: one byte becomes two hex digits, and three bytes become four Base64 characters.
 */
#include "internal/qva77/util/text.hpp"

#include <fmt/format.h>

namespace qva77::util {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one hex digit of either case to 0..15 and anything else to -1, which the decoder treats as
// an error.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Inverse of kB64: 'A'..'Z' give 0..25, 'a'..'z' give 26..51 and digits give 52..61. '=' is not a
// digit here and returns -1.
int B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first, so 0xAB yields 'a' and then 'b'.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

Result<std::vector<std::uint8_t>> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return Fail("encoding/hex: odd length hex string");
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Reports the first bad digit of the pair, both as its code point and in quoted form.
      char bad = hi < 0 ? hex[2 * i] : hex[2 * i + 1];
      return Failf("encoding/hex: invalid byte: U+{:04X} {}", static_cast<unsigned char>(bad),
                   Quote(std::string_view(&bad, 1)));
    }
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Stops once fewer than three bytes remain; that tail is encoded with padding below.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
    out.push_back(kB64[v >> 6 & 63]);
    out.push_back(kB64[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One leftover byte gives two characters and "==". For example, 0x41 gives v = 0x410000 and
    // indices 16 and 16, so the output is "QQ==".
    std::uint32_t v = bytes[i] << 16;
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
    out.push_back(kB64[v >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return Fail("illegal base64 data: length is not a multiple of 4");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is accepted only in the final block, and only at positions 2 and 3.
      bool last_block = i + 4 == text.size();
      if (c == '=' && last_block && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once a pad has been seen, any later non-'=' character fails, so "QQ=A" is rejected at the
      // offset of the 'A'.
      if (pad > 0 || (v[k] = B64Value(c)) < 0) {
        return Failf("illegal base64 data at input byte {}", i + k);
      }
    }
    // Pads count as zero bits. "QQ==" gives n = 0x410000, and with pad 2 only the byte 0x41 is
    // kept.
    std::uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Other control bytes and DEL become \x followed by two lower-case hex digits; bytes 0x80
        // and up are copied unchanged.
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace qva77::util
