/*
 * Gives the handler-facing Request and Response their header and query lookups, and provides URL
 * decoding, URL encoding and the split of a raw request target. Header lookups and Set compare
 * names with EqualFold, an ASCII case-insensitive comparison, and scan the vector in order, so the
 * first matching entry wins. ParseTarget fills target, raw_path and raw_query, then the decoded
 * path via Unescape; Query decodes raw_query anew on each call. PlainError builds a plain-text
 * reply with the nosniff header.
 */
#include "internal/qva77/web/http/message.hpp"

#include <cctype>

#include "internal/qva77/util/text.hpp"

namespace qva77::web::http {
namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kNoSniffHeader = "X-Content-Type-Options";
constexpr std::string_view kNoSniff = "nosniff";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// These characters stay as they are in an escaped path; '/' is kept so segments survive, and
// anything else becomes %XX.
bool keepInPath(unsigned char c) {
  return std::isalnum(c) || std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) !=
                                std::string_view::npos;
}

}  // namespace

// Differing lengths return false before any byte is compared; folding is done per byte through
// std::tolower.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return {};
}

std::string Request::Query(std::string_view key) const {
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2", and any piece containing ';' are skipped.
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    auto eq = part.find('=');
    auto k = Unescape(part.substr(0, eq), true);
    if (!k || *k != key) continue;
    // A bare key such as "flag" matches but yields an empty string, the same result as an absent
    // key.
    if (eq == std::string_view::npos) return {};
    auto v = Unescape(part.substr(eq + 1), true);
    // A value with a bad escape is skipped, and the search goes on to later pieces with the same
    // key.
    if (!v) continue;
    return *v;
  }
  return {};
}

// Overwrites the first header whose name matches case-insensitively and keeps its position;
// otherwise appends a new header.
void Response::Set(std::string_view name, std::string value) {
  for (auto& [k, v] : headers) {
    if (EqualFold(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string_view Response::Get(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return {};
}

util::Result<std::string> Unescape(std::string_view s, bool query) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two characters after '%'. For "%4", the rest of the input is quoted in the
      // error.
      if (i + 2 >= s.size()) return util::Failf("invalid URL escape {}", util::Quote(s.substr(i)));
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return util::Failf("invalid URL escape {}", util::Quote(s.substr(i, 3)));
      // For example, "%2F" gives '/' (0x2F). Decoded bytes are not checked again, so "%2541"
      // becomes "%41" and not "A".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && query) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (keepInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Uses upper-case hex here: a space becomes "%20" and the byte 0xC3 becomes "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

util::Status ParseTarget(std::string_view target, Request& req) {
  req.target = std::string(target);
  // Absolute form ("http://host/path") names the same resource by its path.
  if (auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  auto q = target.find('?');
  req.raw_path = std::string(target.substr(0, q));
  req.raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  // Decoded with query false, so '+' stays in the path. On failure, target, raw_path and raw_query
  // are already set but path is not.
  auto path = Unescape(req.raw_path, false);
  if (!path) return std::unexpected(path.error());
  req.path = std::move(*path);
  return {};
}

void PlainError(Response& res, std::string_view message, int status) {
  res.Set(kContentType, std::string(kPlainText));
  res.Set(kNoSniffHeader, std::string(kNoSniff));
  res.status = status;
  // The line feed is added here, so callers pass the message without one.
  res.body = std::string(message) + "\n";
}

}  // namespace qva77::web::http
