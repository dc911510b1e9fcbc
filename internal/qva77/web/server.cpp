/*
 * Builds and runs the front half of the web service. It turns a ServerConfig into a listen
 * address, works out the public base URL, checks the access token and wraps handlers with that
 * check, fills the route table and dispatches requests through it, and prints the startup banner.
 * SetConfig must run before printStartupBlock and getBaseURL, because both read config_,
 * listenAddr_ and externalURL_, which only SetConfig fills. registerRoutes fills router_, which
 * Dispatch reads. Prepare creates, once each, the session table and worker pool that the
 * generation handlers use. Only requestHost_ is read and written under a mutex; the setters write
 * the other fields without a lock.
 */
#include "internal/qva77/web/server.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "internal/qva77/network/ip.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::web {
namespace {

// Each of these lines goes to out from getListenAddress, one for each rule that can choose the
// address, and each takes a single {} argument.
constexpr std::string_view kPortZeroFormat = "⚠️  Port was 0, using default port {}\n";
constexpr std::string_view kCustomAddrFormat = "🔍 Using custom address: {}\n";
constexpr std::string_view kExternalModeFormat = "🔍 External mode, using: {}\n";
constexpr std::string_view kTrustProxyFormat = "🔍 Trust proxy mode, using: {}\n";
constexpr std::string_view kInternalModeFormat = "🔍 Internal mode, using: {}\n";

// The token is looked up first as the ?token= query parameter and then in the X-Access-Token
// header.
constexpr std::string_view kUnauthorized = "Unauthorized";
constexpr std::string_view kNotImplemented = "Not implemented yet";
constexpr std::string_view kTokenQuery = "token";
constexpr std::string_view kTokenHeader = "X-Access-Token";


// printStartupBlock writes this first, ahead of the coloured information block.
constexpr std::string_view kEndpointListing =
    "\n📋 Registered API endpoints:\n"
    "   PROOF-BASED (ZERO-KNOWLEDGE):\n"
    "   POST /api/generate-with-proof              - Generate wallet mnemonic from proof\n"
    "   POST /api/get-base-mnemonic-with-proof     - Get base identity mnemonic from proof (stores in session)\n"
    "   POST /api/identity/from-mnemonic           - Get identity from session + index\n"
    "\n"
    "   LEGACY (DIRECT SECRET - DEPRECATED):\n"
    "   POST /api/get-base-mnemonic                - Get base identity mnemonic (direct)\n"
    "   POST /api/server/generate                  - Generate wallet mnemonic (direct)\n"
    "\n";

// The block prints this text verbatim under its management heading; it is fixed text and is not
// built from router_.
constexpr std::string_view kManagementAPIs =
    "      • POST /api/generate-with-proof              - Generate wallet mnemonic (ZERO-KNOWLEDGE)\n"
    "      • POST /api/get-base-mnemonic-with-proof     - Get base identity mnemonic (stored in session)\n"
    "      • POST /api/identity/from-mnemonic           - Get identity from session + index\n"
    "      • POST /api/auth/init                        - Initiate browser auth\n"
    "      • GET  /api/auth/status                      - Check auth status\n"
    "      • GET  /api/auth/result                      - Get auth result\n"
    "      • POST /api/auth/approve                     - Approve auth (browser)\n"
    "      • POST /api/server/setup                     - Server setup\n"
    "      • GET  /api/server/token                     - Get bootstrap token\n"
    "      • POST /api/server/bootstrap                 - Bootstrap server\n"
    "      • POST /api/server/heartbeat                 - Server heartbeat\n"
    "      • GET  /register-server                      - Server registration page\n";

// These are ANSI 256-colour foreground escapes for the banner. kReset goes after each coloured
// piece so later output is back in the terminal's default colour.
constexpr std::string_view kCyan = "\033[38;5;51m";
constexpr std::string_view kYellow = "\033[38;5;226m";
constexpr std::string_view kGreen = "\033[38;5;46m";
constexpr std::string_view kRed = "\033[38;5;196m";
constexpr std::string_view kReset = "\033[0m";

// Builds a rule of 60 box-drawing characters. Each "─" takes three bytes in UTF-8, so the string
// is 180 bytes long.
std::string rule() {
  std::string r;
  for (int i = 0; i < 60; ++i) r += "─";
  return r;
}

// host:port split the way listeners read it; nothing when there is no port.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view addr) {
  // Bracketed IPv6 form: "[::1]:8080" gives host "::1" and port "8080". A missing ']' or no ':'
  // right after it gives nothing, and "[::1]:" gives an empty port.
  if (!addr.empty() && addr.front() == '[') {
    auto close = addr.find(']');
    if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':') return std::nullopt;
    return std::pair{std::string(addr.substr(1, close - 1)), std::string(addr.substr(close + 2))};
  }
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (addr.substr(0, colon).find(':') != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(addr.substr(0, colon)), std::string(addr.substr(colon + 1))};
}

// The leading decimal number of text, as a scanf("%d") would read it.
std::optional<int> leadingInt(std::string_view s) {
  // Takes one optional sign and then digits, and stops at the first non-digit, so "8080abc" gives
  // 8080 and "-5" gives -5. Leading whitespace is not skipped, so " 80" gives nothing.
  int sign = 1;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    // Gives up once the value passes one billion, which keeps sign*v inside int. "12345678901"
    // fails at its tenth digit, where v reaches 1234567890.
    if (v > 1'000'000'000) return std::nullopt;
  }
  return static_cast<int>(sign * v);
}

// Shared handler for routes that have no implementation. It answers 501 with the API error body
// and does nothing more; auditing is left out.
http::Handler notImplemented() {
  return [](const http::Request&, http::Response& res) -> asio::awaitable<void> {
    http::sendAPIError(res, kNotImplemented, 501);
    co_return;
  };
}

}  // namespace

std::string getListenAddress(const ServerConfig& config, std::ostream& out) {
  int port = config.Port;
  if (port == 0) {
    out << fmt::format(fmt::runtime(kPortZeroFormat), kDefaultPort);
    port = kDefaultPort;
  }
  if (!config.CustomAddr.empty()) {
    out << fmt::format(fmt::runtime(kCustomAddrFormat), config.CustomAddr);
    return config.CustomAddr;
  }
  std::string addr;
  if (config.Mode == "external") {
    addr = fmt::format("0.0.0.0:{}", port);
    out << fmt::format(fmt::runtime(kExternalModeFormat), addr);
  } else if (config.TrustProxy) {
    addr = fmt::format("127.0.0.1:{}", port);
    out << fmt::format(fmt::runtime(kTrustProxyFormat), addr);
  } else {
    // An empty Host gives ":8080"; splitHostPort later reads that as an empty host with port
    // "8080".
    addr = fmt::format("{}:{}", config.Host, port);
    out << fmt::format(fmt::runtime(kInternalModeFormat), addr);
  }
  return addr;
}

// frontend_ is a span, so it does not own the embedded files; they must outlive the Server.
Server::Server(std::span<const util::EmbeddedFile> frontend, bool dev_mode,
               std::shared_ptr<audit::Logger> audit_logger)
    : frontend_(frontend), devMode_(dev_mode), auditLogger_(std::move(audit_logger)) {}

Server::~Server() = default;

std::unique_ptr<Server> NewServer(std::span<const util::EmbeddedFile> frontend, bool dev_mode,
                                  std::shared_ptr<audit::Logger> audit_logger) {
  return std::make_unique<Server>(frontend, dev_mode, std::move(audit_logger));
}

// Copies config and derives listenAddr_ at once. config_.Port keeps the raw value, 0 included,
// while listenAddr_ carries the substituted default port.
void Server::SetConfig(const ServerConfig& config, std::ostream& out) {
  config_ = config;
  externalURL_ = config.ExternalURL;
  listenAddr_ = getListenAddress(config, out);
}

void Server::SetConfig(const ServerConfig& config) { SetConfig(config, std::cout); }

// getBaseURL reads requestHost_ under the same mutex, so a request handler can set it while
// another reads it.
void Server::SetRequestHost(std::string host) {
  std::lock_guard lock(requestHostMu_);
  requestHost_ = std::move(host);
}

std::string Server::getBaseURL() const {
  if (!externalURL_.empty()) return externalURL_;
  if (!baseURL_.empty()) return baseURL_;
  {
    std::lock_guard lock(requestHostMu_);
    if (!requestHost_.empty()) {
      if (requestHost_.starts_with("http://") || requestHost_.starts_with("https://")) return requestHost_;
      return "http://" + requestHost_;
    }
  }
  // External mode takes the first non-loopback address from getLocalIPs and pairs it with
  // config_.Port, the port as configured rather than the one in listenAddr_.
  if (config_.Mode == "external") {
    for (const auto& ip : network::getLocalIPs()) {
      if (ip != "127.0.0.1" && ip != "::1") return fmt::format("http://{}:{}", ip, config_.Port);
    }
  }
  // This is the last resort, and it also covers external mode when getLocalIPs has only loopback
  // addresses.
  return fmt::format("http://127.0.0.1:{}", config_.Port);
}

// The query value is preferred; the header is read only when the query value is empty. Lengths
// must match exactly. Then every byte pair is XORed and ORed into diff, so the loop runs the full
// length and does not stop at the first differing byte. An empty presented value is always
// refused.
bool Server::hasValidToken(const http::Request& req) const {
  std::string presented = req.Query(kTokenQuery);
  if (presented.empty()) presented = std::string(req.Header(kTokenHeader));
  if (presented.empty() || presented.size() != token_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    diff |= static_cast<unsigned char>(presented[i]) ^ static_cast<unsigned char>(token_[i]);
  }
  return diff == 0;
}

// The returned handler captures this, so the Server must outlive router_ and any request in
// flight. A refusal sends a 401 JSON error and, when an audit logger exists, records it with the
// client IP taken from remote_addr.
http::Handler Server::requireToken(http::Handler handler) const {
  return [this, handler = std::move(handler)](const http::Request& req,
                                              http::Response& res) -> asio::awaitable<void> {
    if (hasValidToken(req)) {
      co_await handler(req, res);
      co_return;
    }
    http::sendJSONError(res, kUnauthorized, 401);
    if (auditLogger_) {
      auditLogger_->LogAPIEvent(req.path, req.method, network::ExtractClientIP(req.remote_addr), 401);
    }
  };
}

// Logs only when a logger was given. The caller passes path and method explicitly instead of
// having them read from req.
void Server::auditAPI(const http::Request& req, std::string_view path, std::string_view method,
                      int status) const {
  if (auditLogger_) auditLogger_->LogAPIEvent(path, method, network::ExtractClientIP(req.remote_addr), status);
}

// bind and cbind wrap a member handler into an http::Handler that calls it through this. guard
// puts requireToken in front of any Handler, so guarded routes check the token before their
// handler reads the body.
void Server::registerRoutes() {
  using R = http::Request;
  using S = http::Response;
  auto bind = [this](auto method) -> http::Handler {
    return [this, method](const R& req, S& res) { return (this->*method)(req, res); };
  };
  auto cbind = [this](auto method) -> http::Handler {
    return [this, method](const R& req, S& res) { return (this->*method)(req, res); };
  };
  auto guard = [this](http::Handler h) { return requireToken(std::move(h)); };

  router_.Handle("/", cbind(&Server::handleIndex));
  router_.Handle("/api/get-base-mnemonic", guard(bind(&Server::handleGetBaseMnemonic)));
  router_.Handle("/api/server/generate", guard(bind(&Server::handleServerGenerate)));
  router_.Handle("/api/generate-with-proof", guard(bind(&Server::handleGenerateWithProof)));
  router_.Handle("/api/get-base-mnemonic-with-proof", guard(bind(&Server::handleGetBaseMnemonicWithProof)));
  router_.Handle("/api/identity/from-mnemonic", guard(bind(&Server::handleIdentityFromMnemonic)));
  router_.Handle("/api/generate", guard(bind(&Server::handleGenerate)));
  router_.Handle("/api/identity", guard(bind(&Server::handleIdentity)));
  router_.Handle("/api/identity/mnemonic", guard(bind(&Server::handleIdentityMnemonic)));
  // Routes whose handlers are still to come answer 501 behind the same
  // guards they will have.
  router_.Handle("/api/identity/register", guard(notImplemented()));
  router_.Handle("/api/identity/get", guard(notImplemented()));
  router_.Handle("/api/identity/revoke", guard(notImplemented()));
  // Routes registered without guard answer 501 to any caller. The guarded ones check the token
  // first, so a call without a valid token gets 401, not 501.
  router_.Handle("/api/server/auth", notImplemented());
  router_.Handle("/api/user/auth", notImplemented());
  router_.Handle("/api/server/setup", guard(notImplemented()));
  router_.Handle("/api/server/approve", notImplemented());
  router_.Handle("/api/server/poll", notImplemented());
  router_.Handle("/api/server/store-token", notImplemented());
  router_.Handle("/api/server/token", notImplemented());
  router_.Handle("/api/server/bootstrap", notImplemented());
  router_.Handle("/api/server/heartbeat", notImplemented());
  router_.Handle("/api/server/list", guard(notImplemented()));
  router_.Handle("/api/auth/init", notImplemented());
  router_.Handle("/api/auth/status", notImplemented());
  router_.Handle("/api/auth/result", notImplemented());
  router_.Handle("/api/auth/approve", notImplemented());
  router_.Handle("/api/auth/cancel", notImplemented());
  router_.Handle("/api/auth/pepper", guard(notImplemented()));
  router_.Handle("/api/identity/save", guard(notImplemented()));
  router_.Handle("/api/identity/load", guard(notImplemented()));
  router_.Handle("/api/identity/list", guard(notImplemented()));
  router_.Handle("/api/identity/delete", guard(notImplemented()));
  router_.Handle("/verify/", notImplemented());
  router_.Handle("/register-server", notImplemented());
  router_.Handle("/register-identity", notImplemented());
  router_.Handle("/health", cbind(&Server::handleHealth));
  router_.Handle("/static/", cbind(&Server::handleStatic));
}

// The router's result is checked in order: a redirect first (sent as 301), then a missing handler
// (plain-text 404), and only then is the handler awaited.
asio::awaitable<void> Server::Dispatch(const http::Request& req, http::Response& res) const {
  auto match = router_.Route(req);
  if (!match.redirect.empty()) {
    http::Redirect(req, res, match.redirect, 301);
    co_return;
  }
  if (!match.handler) {
    http::PlainError(res, "404 page not found", 404);
    co_return;
  }
  co_await (*match.handler)(req, res);
}

// Each part is created only if still absent, so a second call keeps the first session table and
// pool, and ex is used only when the sessions are new. hardware_concurrency can return 0, so the
// thread count is raised to at least 1. The gate size is chosen from the thread count and the
// available memory.
void Server::Prepare(asio::any_io_executor ex) {
  if (!mnemonicSessions_) mnemonicSessions_ = std::make_unique<MnemonicSessions>(std::move(ex));
  if (!workers_) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    workers_ = std::make_unique<WorkerPool>(threads, ChooseGateSize(threads, AvailableMemoryBytes()));
  }
}

void Server::printStartupBlock(std::ostream& out) const {
  out << kEndpointListing;
  int port = 0;
  bool have_port = false;
  // The URL port comes from listenAddr_ when it has a readable port, otherwise from config_.Port,
  // and then from kDefaultPort if it is still 0. A CustomAddr of "[::]:8443" gives 8443; one of
  // "localhost" has no port, so the configured or default port is used.
  if (auto hp = splitHostPort(listenAddr_); hp && !hp->second.empty()) {
    if (auto n = leadingInt(hp->second)) {
      port = *n;
      have_port = true;
    }
  }
  if (!have_port) port = config_.Port;
  if (port == 0) port = kDefaultPort;
  bool all_interfaces = listenAddr_.find("0.0.0.0") != std::string::npos ||
                        listenAddr_.find("127.0.0.1") == std::string::npos;

  out << "\n" << kCyan << "🌐 WEB GUI STARTED\n" << kReset;
  out << rule() << "\n";
  out << fmt::format("   📍 Listening on: {}\n", listenAddr_);
  if (devMode_) out << kYellow << "   🛠️  DEVELOPMENT MODE - serving frontend from disk\n" << kReset;
  out << "   🔗 Access URLs (with token):\n";
  if (all_interfaces) {
    for (const auto& ip : network::getLocalIPs()) {
      if (ip == "127.0.0.1" || ip == "::1") continue;
      // Each access URL carries token_ in plain text, so anyone who sees this output can call the
      // guarded routes.
      out << fmt::format("      • http://{}:{}/?token={}\n", ip, port, token_);
    }
  }
  out << fmt::format("      • http://127.0.0.1:{}/?token={}\n", port, token_);
  out << fmt::format("      • http://localhost:{}/?token={}\n", port, token_);
  if (!externalURL_.empty()) out << fmt::format("      • {}/?token={}\n", externalURL_, token_);
  out << "\n" << kGreen << "   🔧 Server Management APIs:\n" << kReset;
  out << kManagementAPIs;
  out << "\n";
  // The warning depends on the same all_interfaces test as the URL list; TrustProxy alone is
  // enough to suppress it.
  if (all_interfaces && !config_.TrustProxy) {
    out << "\n" << kRed << "    ⚠️ SECURITY WARNING: External access enabled!\n" << kReset;
    out << "      • Use firewall rules to restrict access\n";
    out << "      • Consider using HTTPS in production\n";
    out << "\n";
  }
  out << rule() << "\n\n";
  out << "   📋 Copy the URL above and open in your browser\n";
  out << "      Press Ctrl+C to exit the server\n";
  out << "\n";
}

}  // namespace qva77::web
