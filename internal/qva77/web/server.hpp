#pragma once
// The web service: configuration, listen address and base URL, the route
// table with its token guard, pages and static files, and the generation API.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/web/http/asio.hpp"
#include "internal/qva77/web/http/json.hpp"
#include "internal/qva77/web/http/message.hpp"
#include "internal/qva77/web/http/router.hpp"
#include "internal/qva77/web/http/template.hpp"
#include "internal/qva77/web/sessions.hpp"
#include "internal/qva77/web/worker_pool.hpp"
#include "internal/qva77/audit/audit.hpp"
#include "internal/qva77/util/embedded.hpp"
#include "internal/qva77/util/error.hpp"

namespace qva77::web {

inline constexpr int kDefaultPort = 9990;
inline constexpr std::string_view kVersion = "2.0.0";
inline constexpr std::string_view kFrontendDiskDir = "cmd/qva77/frontend/";

// Limits every connection lives under.
inline constexpr std::chrono::seconds kReadTimeout{30};
inline constexpr std::chrono::seconds kWriteTimeout{30};
inline constexpr std::chrono::seconds kIdleTimeout{120};
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

struct ServerConfig {
  int Port = 0;
  std::string Host;
  std::string Mode;
  bool TrustProxy = false;
  std::string CustomAddr;
  std::string ExternalURL;
};

// Chooses host:port to listen on and prints which rule chose it to out.
std::string getListenAddress(const ServerConfig& config, std::ostream& out);

// Content-Type of a static file, by the end of its name.
std::string_view StaticContentType(std::string_view name);

class Server {
 public:
  Server(std::span<const util::EmbeddedFile> frontend, bool dev_mode,
         std::shared_ptr<audit::Logger> audit_logger);
  ~Server();

  void SetConfig(const ServerConfig& config, std::ostream& out);
  void SetConfig(const ServerConfig& config);
  void SetToken(std::string token) { token_ = std::move(token); }
  void SetBaseURL(std::string url) { baseURL_ = std::move(url); }
  void SetRequestHost(std::string host);

  // Registers the routes, prints the listing and serves. Returns 0 after
  // Close(); any other serving error ends the process with status 1.
  int Start();
  // Stops serving; Start() then returns.
  void Close();

  std::string getBaseURL() const;
  bool hasValidToken(const http::Request& req) const;
  http::Handler requireToken(http::Handler handler) const;

  // The route table, in registration order. Start() calls it; tests may too.
  void registerRoutes();
  const http::Router& router() const { return router_; }
  // Routes one request the way a connection does (cleaning, redirects).
  asio::awaitable<void> Dispatch(const http::Request& req, http::Response& res) const;

  // Prints the endpoint listing and the information block.
  void printStartupBlock(std::ostream& out) const;

  const std::string& listenAddr() const { return listenAddr_; }
  const ServerConfig& config() const { return config_; }

  // Pages and files (also used by later handlers).
  util::Status loadTemplates();
  const http::Template* findTemplate(std::string_view name) const;
  static void renderErrorPage(http::Response& res, std::string_view message, int status);

  // Creates the session table (its timers run on ex) and the worker pool.
  // Start() does this itself; tests call it to drive handlers directly.
  void Prepare(asio::any_io_executor ex);
  MnemonicSessions& mnemonicSessions() { return *mnemonicSessions_; }

 private:
  // Pages and static files.
  asio::awaitable<void> handleIndex(const http::Request& req, http::Response& res) const;
  asio::awaitable<void> handleStatic(const http::Request& req, http::Response& res) const;
  asio::awaitable<void> handleHealth(const http::Request& req, http::Response& res) const;
  util::Result<std::string> readFrontendFile(std::string_view name) const;

  // Generation API.
  asio::awaitable<void> handleGenerateWithProof(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleGetBaseMnemonicWithProof(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleIdentityFromMnemonic(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleGetBaseMnemonic(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleServerGenerate(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleGenerate(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleIdentity(const http::Request& req, http::Response& res);
  asio::awaitable<void> handleIdentityMnemonic(const http::Request& req, http::Response& res);

  void auditAPI(const http::Request& req, std::string_view path, std::string_view method, int status) const;
  void serve();

  std::span<const util::EmbeddedFile> frontend_;
  bool devMode_;
  std::string baseURL_;
  std::string externalURL_;
  std::string listenAddr_;
  std::shared_ptr<audit::Logger> auditLogger_;
  std::string token_;
  ServerConfig config_;
  mutable std::mutex requestHostMu_;
  std::string requestHost_;

  http::Router router_;
  std::unique_ptr<asio::io_context> io_;  // accepts; runs the session timers and its share of connections
  std::vector<std::unique_ptr<asio::io_context>> ioThreads_;  // one per further I/O thread
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<MnemonicSessions> mnemonicSessions_;

  std::once_flag templatesOnce_;
  util::Status templatesOutcome_;
  std::vector<http::Template> templates_;
};

std::unique_ptr<Server> NewServer(std::span<const util::EmbeddedFile> frontend, bool dev_mode,
                                  std::shared_ptr<audit::Logger> audit_logger);

}  // namespace qva77::web
