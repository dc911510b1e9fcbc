/*
 * Maps a request path to a registered handler or to a redirect. Route first cleans the decoded
 * path with CleanPath and redirects if cleaning changed it. It then redirects a path to its
 * subtree form when only the slash form is registered, and only after that calls find to pick an
 * exact row or the longest matching subtree row. Redirect locations are rebuilt with EscapePath
 * plus the untouched raw query, and Redirect writes the reply for such a match.
 */
#include "internal/qva77/web/http/router.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "internal/qva77/web/http/template.hpp"

namespace qva77::web::http {
namespace {

constexpr std::string_view kRedirectBody = "<a href=\"{}\">Moved Permanently</a>.\n\n";

// Lexical clean of a rooted path without trailing-slash handling.
std::string cleanRooted(std::string_view p) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // Uses <= so the last segment after the final slash, even an empty one, is also visited.
  while (i <= p.size()) {
    auto slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    auto seg = p.substr(i, slash - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // ".." at the root is dropped, so "/../a" cleans to "/a".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out.push_back('/');
    out.append(seg);
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string p;
  if (path.front() != '/') p.push_back('/');
  p.append(path);
  std::string np = cleanRooted(p);
  // Restores a trailing slash lost in the segment split: "/a//b/./c/../d/" becomes "/a/b/d" and
  // then "/a/b/d/".
  if (p.back() == '/' && np != "/") np.push_back('/');
  return np;
}

void Router::Handle(std::string pattern, Handler handler) {
  // Throws at registration time; each pattern must be rooted and registered only once.
  if (pattern.empty() || pattern.front() != '/' || hasExact(pattern)) {
    throw std::invalid_argument("router: bad or duplicate pattern " + pattern);
  }
  rows_.push_back({std::move(pattern), std::move(handler)});
}

bool Router::hasExact(std::string_view path) const {
  for (const auto& r : rows_)
    if (r.pattern == path) return true;
  return false;
}

const Handler* Router::find(std::string_view path, std::string* pattern) const {
  const Row* best = nullptr;
  for (const auto& r : rows_) {
    // An exact row ends the scan at once. Otherwise the longest subtree row that prefixes the path
    // is kept, so "/" catches any path that no longer row claims.
    if (r.pattern == path) {
      best = &r;
      break;
    }
    if (r.pattern.back() == '/' && path.starts_with(r.pattern) &&
        (!best || r.pattern.size() > best->pattern.size())) {
      best = &r;
    }
  }
  if (!best) return nullptr;
  *pattern = best->pattern;
  return &best->handler;
}

Router::Match Router::Route(const Request& req) const {
  Match m;
  auto withQuery = [&](std::string path) {
    std::string loc = EscapePath(path);
    if (!req.raw_query.empty()) loc += "?" + req.raw_query;
    return loc;
  };
  std::string clean = CleanPath(req.path);
  // Compares against the decoded path, so "/a/./b?x=1" is redirected to "/a/b?x=1".
  if (clean != req.path) {
    m.redirect = withQuery(clean);
    return m;
  }
  // "/verify" -> "/verify/" when only the subtree row exists.
  if (!hasExact(clean) && hasExact(clean + "/")) {
    m.redirect = withQuery(clean + "/");
    return m;
  }
  // handler stays null when no row matches, and the caller decides the reply.
  m.handler = find(clean, &m.pattern);
  return m;
}

std::vector<std::string> Router::Patterns() const {
  std::vector<std::string> out;
  for (const auto& r : rows_) out.push_back(r.pattern);
  return out;
}

void Redirect(const Request& req, Response& res, std::string_view location, int status) {
  res.Set("Location", std::string(location));
  res.status = status;
  // Only GET and HEAD get a body; the location is HTML-escaped into the link.
  if (req.method == "GET" || req.method == "HEAD") {
    res.Set("Content-Type", "text/html; charset=utf-8");
    res.body = fmt::format(fmt::runtime(kRedirectBody), HTMLEscape(location));
  }
}

}  // namespace qva77::web::http
