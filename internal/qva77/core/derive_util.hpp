#pragma once
// Small helpers shared by the derivation files; not part of the public interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/qva77/crypto/unicode.hpp"
#include "internal/qva77/util/secret.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::core::detail {

// a immediately followed by b, in a buffer that wipes itself.
inline util::SecretString Concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  util::SecretString out;
  auto& s = out.mutable_str();
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return out;
}

inline util::SecretString NfkdSecret(std::string_view s) {
  return util::SecretString(crypto::Nfkd(s));
}

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace qva77::core::detail
