#include "internal/qva77/crypto/unicode.hpp"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace qva77::crypto {

namespace {

const auto* U8(std::string_view s) { return reinterpret_cast<const utf8proc_uint8_t*>(s.data()); }

// Length of the valid UTF-8 prefix of s.
std::size_t ValidPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(U8(s.substr(i)), static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) break;
    i += static_cast<std::size_t>(n);
  }
  return i;
}

void AppendNfkd(std::string& out, std::string_view valid) {
  if (valid.empty()) return;
  utf8proc_uint8_t* mapped = nullptr;
  auto n = utf8proc_map(U8(valid), static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
                        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT));
  if (n < 0) {
    // Only out-of-memory can get here for valid input; keep the text as given.
    out.append(valid);
    return;
  }
  out.append(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  // The mapped copy may hold a secret: wipe before release.
  volatile utf8proc_uint8_t* p = mapped;
  for (utf8proc_ssize_t i = 0; i < n; ++i) p[i] = 0;
  std::free(mapped);
}

}  // namespace

std::string Nfkd(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t valid = ValidPrefix(s);
    AppendNfkd(out, s.substr(0, valid));
    s.remove_prefix(valid);
    if (!s.empty()) {
      out.push_back(s.front());  // one invalid byte, kept as is
      s.remove_prefix(1);
    }
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(U8(s), static_cast<utf8proc_ssize_t>(s.size()), &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    } else {
      cp = utf8proc_tolower(cp);
    }
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace qva77::crypto
