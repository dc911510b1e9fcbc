/*
 * Tests the web server's helpers and routing by building a Server with makeServer and either
 * calling helpers directly or sending a parsed http::Request through dispatch. makeServer applies
 * a config, discards the printed lines and installs the 64-character test token. dispatch runs
 * each handler coroutine to completion on a fresh io_context, so every check is synchronous. Route
 * tests call registerRoutes first, and the guarded set lists the paths that must answer 401
 * without a token. The template, error-page and startup-block tests compare exact text rather than
 * structure.
 */
#include <utility>

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/qva77/web/server.hpp"

namespace qva77::web {
namespace {

// Shared by every server in this file; its length of 64 lets HasValidToken build keys one
// character shorter and one longer.
const std::string kToken(64, 'a');

TEST(GetListenAddress, RulesAndPrintedLines) {
  // Each row pairs a config with the address getListenAddress must return and the exact text it
  // must write. The rows show that a non-empty fifth field wins over the mode, that internal mode
  // with the fourth field true prints the trust-proxy line and binds loopback, and that a zero
  // port becomes 9990 with a warning printed first.
  struct Case {
    ServerConfig config;
    const char* addr;
    const char* printed;
  } cases[] = {
      {{9990, "127.0.0.1", "internal", false, "", ""}, "127.0.0.1:9990", "🔍 Internal mode, using: 127.0.0.1:9990\n"},
      {{9990, "127.0.0.1", "external", true, "", ""}, "0.0.0.0:9990", "🔍 External mode, using: 0.0.0.0:9990\n"},
      {{9990, "10.0.0.1", "internal", true, "", ""}, "127.0.0.1:9990", "🔍 Trust proxy mode, using: 127.0.0.1:9990\n"},
      {{9990, "127.0.0.1", "external", false, "0.0.0.0:8080", ""}, "0.0.0.0:8080", "🔍 Using custom address: 0.0.0.0:8080\n"},
      {{9990, "127.0.0.1", "internal", false, "nonsense", ""}, "nonsense", "🔍 Using custom address: nonsense\n"},
      {{0, "127.0.0.1", "internal", false, "", ""}, "127.0.0.1:9990",
       "⚠️  Port was 0, using default port 9990\n🔍 Internal mode, using: 127.0.0.1:9990\n"},
  };
  // Each case gets its own stream, so the whole printed text can be compared, including the port
  // warning that comes before the mode line.
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(getListenAddress(c.config, out), c.addr);
    EXPECT_EQ(out.str(), c.printed);
  }
}

std::unique_ptr<Server> makeServer(ServerConfig config = {9990, "127.0.0.1", "internal", false, "", ""}) {
  auto s = NewServer(util::embedded_frontend(), false, nullptr);
  std::ostringstream sink;
  s->SetConfig(config, sink);
  s->SetToken(kToken);
  return s;
}

TEST(GetBaseURL, FirstMatchWins) {
  auto s = makeServer({9990, "127.0.0.1", "internal", false, "", ""});
  EXPECT_EQ(s->getBaseURL(), "http://127.0.0.1:9990");
  s->SetRequestHost("example.test:9990");
  EXPECT_EQ(s->getBaseURL(), "http://example.test:9990");
  s->SetRequestHost("https://proxy.test");
  EXPECT_EQ(s->getBaseURL(), "https://proxy.test");
  s->SetBaseURL("http://10.0.0.7:9990");
  EXPECT_EQ(s->getBaseURL(), "http://10.0.0.7:9990");
  auto ext = makeServer({9990, "127.0.0.1", "internal", false, "", "https://qva.example"});
  ext->SetBaseURL("http://10.0.0.7:9990");
  EXPECT_EQ(ext->getBaseURL(), "https://qva.example");
}

// The target must be accepted by ParseTarget, so a malformed target fails the calling test. The
// remote address is fixed to loopback.
http::Request request(std::string target, std::string method = "GET",
                      std::vector<http::HeaderField> headers = {}) {
  http::Request req;
  EXPECT_TRUE(http::ParseTarget(target, req));
  req.method = std::move(method);
  req.headers = std::move(headers);
  req.remote_addr = "127.0.0.1:5000";
  return req;
}

// The query token is checked first, and only an empty query falls through to the x-access-token
// header. A valid query ignores a wrong header, and the 63, 65 and one-wrong-character keys are
// all rejected.
TEST(HasValidToken, QueryBeforeHeader) {
  auto s = makeServer();
  std::string shorter(63, 'a'), longer(65, 'a'), wrong = std::string(63, 'a') + "b";
  struct Case {
    std::string query;
    std::string header;
    bool valid;
  } cases[] = {
      {kToken, "", true},
      {"", kToken, true},          // empty query parameter falls back to the header
      {wrong, kToken, false},      // a wrong query value is not rescued by the header
      {kToken, wrong, true},
      {shorter, "", false},
      {longer, "", false},
      {wrong, "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::vector<http::HeaderField> headers;
    // The header is added only when non-empty, so the empty rows test a missing header rather than
    // an empty one.
    if (!c.header.empty()) headers.emplace_back("x-access-token", c.header);
    auto req = request("/api/generate?token=" + c.query, "POST", headers);
    EXPECT_EQ(s->hasValidToken(req), c.valid) << c.query << " / " << c.header;
  }
}

// Prepare gets the new context's executor before Dispatch is spawned. io.run returns once the
// detached coroutine finishes, and by then res has been filled.
http::Response dispatch(Server& s, const http::Request& req) {
  asio::io_context io;
  s.Prepare(io.get_executor());
  http::Response res;
  asio::co_spawn(io, s.Dispatch(req, res), asio::detached);
  io.run();
  return res;
}

// Checks the full registration order, then sends a token-less GET to every pattern. The 18 guarded
// paths must return the JSON Unauthorized body, and no other path may return 401.
TEST(Routes, AllRowsInOrderWithTheirGuards) {
  auto s = makeServer();
  s->registerRoutes();
  std::vector<std::string> want{
      "/", "/api/get-base-mnemonic", "/api/server/generate", "/api/generate-with-proof",
      "/api/get-base-mnemonic-with-proof", "/api/identity/from-mnemonic", "/api/generate", "/api/identity",
      "/api/identity/mnemonic", "/api/identity/register", "/api/identity/get", "/api/identity/revoke",
      "/api/server/auth", "/api/user/auth", "/api/server/setup", "/api/server/approve", "/api/server/poll",
      "/api/server/store-token", "/api/server/token", "/api/server/bootstrap", "/api/server/heartbeat",
      "/api/server/list", "/api/auth/init", "/api/auth/status", "/api/auth/result", "/api/auth/approve",
      "/api/auth/cancel", "/api/auth/pepper", "/api/identity/save", "/api/identity/load",
      "/api/identity/list", "/api/identity/delete", "/verify/", "/register-server", "/register-identity",
      "/health", "/static/"};
  EXPECT_EQ(s->router().Patterns(), want);

  const std::set<std::string> guarded{
      "/api/get-base-mnemonic", "/api/server/generate", "/api/generate-with-proof",
      "/api/get-base-mnemonic-with-proof", "/api/identity/from-mnemonic", "/api/generate", "/api/identity",
      "/api/identity/mnemonic", "/api/identity/register", "/api/identity/get", "/api/identity/revoke",
      "/api/server/setup", "/api/server/list", "/api/auth/pepper", "/api/identity/save",
      "/api/identity/load", "/api/identity/list", "/api/identity/delete"};
  EXPECT_EQ(guarded.size(), 18u);
  for (const auto& p : want) {
    // The prefix patterns "/verify/" and "/static/" get a concrete suffix so the request reaches
    // their handler with a real sub-path.
    std::string path = p == "/verify/" ? "/verify/code" : p == "/static/" ? "/static/qva.css" : p;
    auto res = dispatch(*s, request(path, "GET"));
    if (guarded.contains(p)) {
      EXPECT_EQ(res.status, 401) << p;
      EXPECT_EQ(res.body, "{\"error\":\"Unauthorized\"}\n") << p;
    } else {
      EXPECT_NE(res.status, 401) << p;
    }
  }
}

// With a valid token, a GET to these routes yields 405, which shows the token guard runs before
// the method check. The two routes format the error differently: a JSON body for
// generate-with-proof, and plain text with nosniff for generate.
TEST(Routes, MethodCheckComesAfterTheToken) {
  auto s = makeServer();
  s->registerRoutes();
  auto res = dispatch(*s, request("/api/generate-with-proof?token=" + kToken, "GET"));
  EXPECT_EQ(res.status, 405);
  EXPECT_EQ(res.body, "{\"error\":\"Method not allowed\"}\n");
  auto plain = dispatch(*s, request("/api/generate?token=" + kToken, "GET"));
  EXPECT_EQ(plain.status, 405);
  EXPECT_EQ(plain.body, "Method not allowed\n");
  EXPECT_EQ(plain.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(plain.Get("X-Content-Type-Options"), "nosniff");
}

// The page embeds the token only for a request with a valid one; a missing token and a wrong token
// both render an empty token string. Every placeholder must be filled in both the valid and the
// tokenless render.
TEST(Index, TokenOnlyForAValidRequestAndOtherPlaceholders) {
  auto s = makeServer();
  s->registerRoutes();
  auto with = dispatch(*s, request("/?token=" + kToken));
  auto without = dispatch(*s, request("/"));
  auto wrong = dispatch(*s, request("/?token=" + std::string(64, 'b')));
  EXPECT_NE(with.body.find("token: \"" + kToken + "\""), std::string::npos);
  EXPECT_NE(without.body.find("token: \"\""), std::string::npos);
  EXPECT_NE(wrong.body.find("token: \"\""), std::string::npos);
  for (const auto* r : {&with, &without}) {
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->body.find("{{"), std::string::npos);
    EXPECT_NE(r->body.find("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%?"), std::string::npos);
    EXPECT_NE(r->body.find("Phnom Penh, Ho Chi Minh"), std::string::npos);
  }
}

// Types are chosen by the final extension alone; ".html" and a compound ending like ".css.map"
// fall back to text/plain.
TEST(Static, ContentTypes) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"a.css", "text/css"}, {"a.js", "application/javascript"}, {"a.png", "image/png"},
               {"a.jpg", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.svg", "image/svg+xml"},
               {"qva.html", "text/plain"}, {"a.css.map", "text/plain"}};
  for (const auto& c : cases) EXPECT_EQ(StaticContentType(c.name), c.type) << c.name;
}

// renderErrorPage is static: it sets the status and HTML content type and writes the whole
// document with the message inserted.
TEST(ErrorPage, ExactDocument) {
  http::Response res;
  Server::renderErrorPage(res, "Invalid or expired code", 404);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res.body,
            "<!DOCTYPE html>\n<html>\n<head><title>Authentication Error</title></head>\n"
            "<body style=\"background:#0d0f14; color:#f0f2f5; font-family:monospace; padding:40px;\">\n"
            "\t<h2 style=\"color:#f87171;\">❌ Authentication Error</h2>\n"
            "\t<p>Invalid or expired code</p>\n"
            "\t<p><a href=\"/\" style=\"color:#cfc205;\">Return to QVA-77</a></p>\n"
            "</body>\n</html>");
}

// loadTemplates must succeed before findTemplate returns the three named pages. Render escapes the
// values it inserts, so "c<1>" appears as "c&lt;1&gt;".
TEST(Templates, LoadOnceFromTheEmbeddedSet) {
  auto s = makeServer();
  ASSERT_TRUE(s->loadTemplates());
  for (const char* name : {"verify", "server_register", "identity_register"}) {
    EXPECT_NE(s->findTemplate(name), nullptr) << name;
  }
  auto page = s->findTemplate("identity_register")->Render({{"Code", "c<1>"}, {"Type", "server"}, {"Identifier", "srv"}});
  EXPECT_NE(page.find("c&lt;1&gt;"), std::string::npos);
  EXPECT_NE(page.find("Device ID (7 digits"), std::string::npos);
}

TEST(StartupBlock, WarningAndAddressLinesFollowTheListenAddress) {
  struct Case {
    ServerConfig config;
    bool warning;
    const char* port;
  } cases[] = {
      {{9990, "127.0.0.1", "internal", false, "", ""}, false, "9990"},
      {{9990, "127.0.0.1", "internal", false, "0.0.0.0:8080", ""}, true, "8080"},
      {{9990, "127.0.0.1", "internal", true, "0.0.0.0:8080", ""}, false, "8080"},
      {{9990, "127.0.0.1", "external", true, "", ""}, false, "9990"},
      {{9990, "127.0.0.1", "internal", false, "127.0.0.1", ""}, false, "9990"},
  };
  for (const auto& c : cases) {
    auto s = makeServer(c.config);
    std::ostringstream out;
    s->printStartupBlock(out);
    std::string text = out.str();
    // listenAddr is printed on failure to show which address the row produced.
    EXPECT_EQ(text.find("SECURITY WARNING") != std::string::npos, c.warning) << s->listenAddr();
    EXPECT_NE(text.find(std::string("      • http://127.0.0.1:") + c.port + "/?token=" + kToken + "\n"),
              std::string::npos)
        << s->listenAddr();
  }
}

}  // namespace
}  // namespace qva77::web
