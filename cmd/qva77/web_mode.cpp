#include "cmd/qva77/web_mode.hpp"

#include <fmt/format.h>

#include "internal/qva77/audit/audit.hpp"
#include "internal/qva77/cli/startup.hpp"
#include "internal/qva77/network/ip.hpp"
#include "internal/qva77/util/embedded.hpp"
#include "internal/qva77/util/log.hpp"
#include "internal/qva77/web/server.hpp"

namespace qva77 {

namespace {
// Also used to build the auto-detected base URL, so the advertised address and the default listen
// port stay in step.
constexpr int kWebPort = 9990;
constexpr std::string_view kWebHost = "127.0.0.1";
constexpr std::string_view kTokenFailure = "❌ Failed to generate token: {}";
constexpr std::string_view kExternalURLLine = "🌐 Using external URL: {}";
constexpr std::string_view kAutoURLLine = "🌐 Auto-detected external URL: {}";
constexpr std::string_view kTokenLine = "🔐 Access token: {}";
constexpr std::string_view kSaveTokenLine = "📋 Save this token - you'll need it for API access";
}  // namespace

int RunWebMode(const WebModeOptions& options) {
  // The option parser has already refused a period of zero or less.
  cli::startPeriodicIntegrityCheck(options.verifyInterval);

  auto server = web::NewServer(util::embedded_frontend(), options.dev, options.auditLogger);
  web::ServerConfig config;
  config.Port = kWebPort;
  config.Host = std::string(kWebHost);
  config.Mode = options.kind;
  config.TrustProxy = options.trustProxy;
  config.CustomAddr = options.listen;
  config.ExternalURL = options.externalURL;
  server->SetConfig(config);

  auto token = cli::generateToken();
  // Without a token the API could not be authorised, so a generation failure is fatal before the
  // server starts.
  if (!token) util::Fatalf(fmt::runtime(kTokenFailure), token.error());
  server->SetToken(*token);

  if (!options.externalURL.empty()) {
    server->SetBaseURL(options.externalURL);
    util::Logf(fmt::runtime(kExternalURLLine), options.externalURL);
  } else if (options.kind == "external") {
    auto ip = network::getLocalIP();
    if (ip && *ip != "127.0.0.1") {
      std::string url = fmt::format("http://{}:{}", *ip, kWebPort);
      server->SetBaseURL(url);
      util::Logf(fmt::runtime(kAutoURLLine), url);
    }
  }

  // The token is only shown here, in the log, so the operator has to copy it from this line.
  util::Logf(fmt::runtime(kTokenLine), *token);
  util::Logf("{}", kSaveTokenLine);
  return server->Start();
}

}  // namespace qva77
