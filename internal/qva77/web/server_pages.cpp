// The main page, static files, page templates and the HTML error page.

#include "internal/qva77/web/server.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>

#include "internal/qva77/network/ip.hpp"

namespace qva77::web {
namespace {

constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kLoadUIFailure = "Failed to load UI: ";
constexpr std::string_view kHTMLType = "text/html; charset=utf-8";
constexpr std::string_view kJSONType = "application/json";
constexpr std::string_view kEmbeddedPrefix = "frontend/";

// Substituted into the main page at {{ALLOWED_CHARS}}, as is kTimezones at {{TIMEZONES}}.
constexpr std::string_view kAllowedChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%?";
constexpr std::string_view kTimezones =
    "Phnom Penh, Ho Chi Minh, Kuala Lumpur, Singapore, Jakarta, Hong Kong, Taipei, Manila, "
    "Shanghai, Seoul, Tokyo, Perth, Sydney, Kolkata, Dhaka, Karachi, Dubai, Riyadh, Nairobi, "
    "Istanbul, Moscow, Helsinki, Athens, Berlin, Paris, London, Reykjavik, Accra, Sao Paulo, "
    "Buenos Aires, New York, Toronto, Chicago, Denver, Los Angeles, Honolulu";

struct TemplateFile {
  std::string_view file;
  std::string_view name;
  std::string_view failure;
};
// loadTemplates reads these in array order. name is the key findTemplate matches, and failure
// wraps the read error.
constexpr TemplateFile kTemplateFiles[] = {
    {"verify.html", "verify", "failed to load verify.html"},
    {"register-server.html", "server_register", "failed to load register-server.html"},
    {"register-identity.html", "identity_register", "failed to load register-identity.html"},
};

// The single {} receives the HTML-escaped message in renderErrorPage.
constexpr std::string_view kErrorPageFormat =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head><title>Authentication Error</title></head>\n"
    "<body style=\"background:#0d0f14; color:#f0f2f5; font-family:monospace; padding:40px;\">\n"
    "\t<h2 style=\"color:#f87171;\">❌ Authentication Error</h2>\n"
    "\t<p>{}</p>\n"
    "\t<p><a href=\"/\" style=\"color:#cfc205;\">Return to QVA-77</a></p>\n"
    "</body>\n"
    "</html>";

struct ContentType {
  std::string_view suffix;
  std::string_view type;
};
// Suffixes are tried in order and matched case-sensitively, so "logo.PNG" falls through to
// kDefaultContentType.
constexpr ContentType kContentTypes[] = {
    {".css", "text/css"},   {".js", "application/javascript"}, {".png", "image/png"},
    {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},           {".svg", "image/svg+xml"},
};
constexpr std::string_view kDefaultContentType = "text/plain";

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // pos moves past the inserted text, so a replacement that contains from is not rescanned.
  // Example: "{{T}}{{T}}" with to "ab" becomes "abab".
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// Splits on '/' and reports a segment that is exactly "..". "a/../b" is caught, while "a..b" and
// "..x" are not. The <= bound also checks the segment after a trailing slash.
bool hasDotDotSegment(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

util::Result<std::string> readDiskFile(const std::string& path) {
  // stat runs first so a missing path and a directory each get their own error before the file is
  // opened. The whole file is then read in binary.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return util::Failf("open {}: {}", path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return util::Failf("read {}: is a directory", path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::Failf("open {}: {}", path, std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

std::string_view StaticContentType(std::string_view name) {
  for (const auto& ct : kContentTypes)
    if (name.ends_with(ct.suffix)) return ct.type;
  return kDefaultContentType;
}

util::Result<std::string> Server::readFrontendFile(std::string_view name) const {
  // In dev mode the file is read from disk at each call, and names may contain folders.
  if (devMode_) return readDiskFile(fmt::format("{}{}", kFrontendDiskDir, name));
  // The embedded set is flat: a name with a folder in it is not there.
  const util::EmbeddedFile* f =
      name.find('/') == std::string_view::npos ? util::FindEmbedded(frontend_, name) : nullptr;
  if (!f) return util::Failf("open {}{}: file does not exist", kEmbeddedPrefix, name);
  return std::string(f->data);
}

// Only the exact path "/" is served. Any other path that reaches this handler gets 404.
asio::awaitable<void> Server::handleIndex(const http::Request& req, http::Response& res) const {
  if (req.path != "/") {
    http::PlainError(res, kNotFound, 404);
    co_return;
  }
  auto page = readFrontendFile("qva.html");
  if (!page) {
    http::PlainError(res, fmt::format("{}{}", kLoadUIFailure, page.error()), 500);
    co_return;
  }
  res.Set("Content-Type", std::string(kHTMLType));
  std::string body = std::move(*page);
  // The token is written into the page only when the request already holds a valid one. Otherwise
  // the placeholder becomes empty.
  replaceAll(body, "{{TOKEN}}", hasValidToken(req) ? std::string_view(token_) : std::string_view());
  replaceAll(body, "{{VERSION}}", kVersion);
  replaceAll(body, "{{ALLOWED_CHARS}}", kAllowedChars);
  replaceAll(body, "{{TIMEZONES}}", kTimezones);
  res.status = 200;
  res.body = std::move(body);
  // The page is the same whatever the method, so the log says GET.
  auditAPI(req, "/", "GET", 200);
}

asio::awaitable<void> Server::handleStatic(const http::Request& req, http::Response& res) const {
  std::string_view name = req.path;
  constexpr std::string_view prefix = "/static/";
  // Drops the first eight characters, so the route must match "/static/": "/static/css/a.css"
  // becomes "css/a.css". Empty and absolute names and ".." segments are then refused.
  name.remove_prefix(std::min(prefix.size(), name.size()));
  if (name.empty() || name.front() == '/' || hasDotDotSegment(name)) {
    http::PlainError(res, kNotFound, 404);
    co_return;
  }
  auto data = readFrontendFile(name);
  if (!data) {
    // Every read failure, directory or missing file alike, is answered as 404 here, unlike the 500
    // from handleIndex.
    http::PlainError(res, kNotFound, 404);
    co_return;
  }
  res.Set("Content-Type", std::string(StaticContentType(name)));
  res.status = 200;
  res.body = std::move(*data);
}

asio::awaitable<void> Server::handleHealth(const http::Request&, http::Response& res) const {
  // The reply never changes: encode it once.
  static const std::string encoded = [] {
    nlohmann::json body;
    body["status"] = "ok";
    body["version"] = std::string(kVersion);
    return http::EncodeJSON(body);
  }();
  res.Set("Content-Type", std::string(kJSONType));
  res.status = 200;
  res.body = encoded;
  co_return;
}

util::Status Server::loadTemplates() {
  // The body runs once. Every file is read before any is parsed, and templates_ is set only if all
  // succeed. templatesOutcome_ is returned on every call, so a first failure stays the answer.
  std::call_once(templatesOnce_, [this] {
    std::vector<http::Template> parsed;
    std::vector<std::string> texts;
    for (const auto& tf : kTemplateFiles) {
      auto text = readFrontendFile(tf.file);
      if (!text) {
        templatesOutcome_ = util::Wrapf(text.error(), tf.failure);
        return;
      }
      texts.push_back(std::move(*text));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // texts was filled in kTemplateFiles order, so index i pairs each text with its name.
      auto t = http::Template::Parse(kTemplateFiles[i].name, texts[i]);
      if (!t) {
        templatesOutcome_ = std::unexpected(t.error());
        return;
      }
      parsed.push_back(std::move(*t));
    }
    templates_ = std::move(parsed);
  });
  return templatesOutcome_;
}

// Linear search by name. It returns nullptr before templates load, after a failed load, or for an
// unknown name.
const http::Template* Server::findTemplate(std::string_view name) const {
  for (const auto& t : templates_)
    if (t.Name() == name) return &t;
  return nullptr;
}

void Server::renderErrorPage(http::Response& res, std::string_view message, int status) {
  res.Set("Content-Type", std::string(kHTMLType));
  res.status = status;
  // The message is HTML-escaped, so text from a request cannot add markup to the page.
  res.body = fmt::format(fmt::runtime(kErrorPageFormat), http::HTMLEscape(message));
}

}  // namespace qva77::web
