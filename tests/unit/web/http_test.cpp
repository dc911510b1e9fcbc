/*
 * Exercises the HTTP layer: path cleaning, routing with exact and prefix patterns, target and
 * query parsing, JSON encoding and decoding into typed fields, context-escaping templates, and the
 * timed MnemonicSessions store. The router tests pass each target through ParseTarget first, so
 * percent-decoding and cleaning happen before Route. The session test runs all its timers on one
 * io_context to check expiry timing.
 */
#include <utility>

#include <sstream>

#include <gtest/gtest.h>

#include "internal/qva77/web/http/json.hpp"
#include "internal/qva77/web/http/router.hpp"
#include "internal/qva77/web/http/template.hpp"
#include "internal/qva77/web/sessions.hpp"

namespace qva77::web::http {
namespace {

// The rows set out the rules. Empty becomes /, repeated slashes and . segments collapse, and ..
// removes the previous segment but never climbs above the root. A trailing slash survives except
// after a final .., and a relative path gains a leading slash.
TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a//b", "/a/b"},
      {"/a/./b/", "/a/b/"},
      {"/a/../b", "/b"},
      {"/../../x", "/x"},
      {"/static/../qva.html", "/qva.html"},
      {"/static/./qva.css", "/static/qva.css"},
      {"/api/identity/", "/api/identity/"},
      {"a/b", "/a/b"},
      {"/a/b/..", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

// This handler does nothing; only which pattern matched is checked.
asio::awaitable<void> noop(const Request&, Response&) { co_return; }

// Patterns ending in / match as prefixes, and the others match only exactly; an unmatched path
// falls to "/". A path that is not clean, or a prefix pattern requested without its slash, gets a
// redirect and no handler, with the query carried into the Location. %2e%2e is decoded before
// cleaning, so it acts as "..".
TEST(Router, ExactPrefixFallThroughAndRedirects) {
  Router r;
  for (const char* p : {"/", "/api/identity", "/verify/", "/static/", "/health"}) r.Handle(p, noop);
  struct Case {
    const char* target;
    const char* pattern;   // matched row, or empty
    const char* redirect;  // expected Location, or empty
  } cases[] = {
      {"/health", "/health", ""},
      {"/health/", "/", ""},
      {"/api/identity", "/api/identity", ""},
      {"/api/identity/", "/", ""},
      {"/static/qva.css", "/static/", ""},
      {"/static/", "/static/", ""},
      {"/verify/abc?user=x", "/verify/", ""},
      {"/verify", "", "/verify/"},
      {"/verify?user=x", "", "/verify/?user=x"},
      {"/static", "", "/static/"},
      {"/nothing", "/", ""},
      {"//health", "", "/health"},
      {"/static/../x?token=1", "", "/x?token=1"},
      {"/static/%2e%2e/x", "", "/x"},
      {"/a/./b", "", "/a/b"},
      {"/a%20b/..", "", "/"},
  };
  for (const auto& c : cases) {
    Request req;
    ASSERT_TRUE(ParseTarget(c.target, req)) << c.target;
    auto m = r.Route(req);
    EXPECT_EQ(m.redirect, c.redirect) << c.target;
    // An empty pattern column means no handler is expected.
    if (*c.pattern) {
      ASSERT_NE(m.handler, nullptr) << c.target;
      EXPECT_EQ(m.pattern, c.pattern) << c.target;
    } else {
      EXPECT_EQ(m.handler, nullptr) << c.target;
    }
  }
}

// Registering the same pattern a second time throws std::invalid_argument.
TEST(Router, RefusesDuplicateRows) {
  Router r;
  r.Handle("/health", noop);
  EXPECT_THROW(r.Handle("/health", noop), std::invalid_argument);
}

// A % that is not followed by two hex digits makes parsing fail, whether the digits are invalid or
// cut short.
TEST(ParseTarget, BadEscapeIsAnError) {
  Request req;
  EXPECT_FALSE(ParseTarget("/a%zz", req));
  EXPECT_FALSE(ParseTarget("/a%4", req));
}

// Only the first of the repeated keys is returned, with %20 and + both decoded to spaces. A
// missing key gives an empty string.
TEST(Query, FirstValueDecoded) {
  Request req;
  ASSERT_TRUE(ParseTarget("/x?a=1&token=ab%20c+d&token=second", req));
  EXPECT_EQ(req.Query("token"), "ab c d");
  EXPECT_EQ(req.Query("missing"), "");
}

TEST(JSONReply, EscapesMarkupAndEndsWithLineFeed) {
  nlohmann::json j;
  j["error"] = "<script>&</script>";
  EXPECT_EQ(EncodeJSON(j), "{\"error\":\"\\u003cscript\\u003e\\u0026\\u003c/script\\u003e\"}\n");
}

// nlohmann::json keeps its keys sorted, so result comes before success. ordered_json keeps
// insertion order.
TEST(JSONReply, AdHocSortedRecordsInDeclaredOrder) {
  nlohmann::json adhoc;
  adhoc["success"] = true;
  adhoc["result"] = "a b";
  EXPECT_EQ(EncodeJSON(adhoc), "{\"result\":\"a b\",\"success\":true}\n");
  nlohmann::ordered_json record;
  record["success"] = true;
  record["result"] = "a b";
  EXPECT_EQ(EncodeJSON(record), "{\"success\":true,\"result\":\"a b\"}\n");
}

TEST(JSONReply, ErrorReplySetsTypeAndStatus) {
  Response res;
  sendAPIError(res, "Unauthorized", 401);
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(res.Get("content-type"), "application/json");
  EXPECT_EQ(res.body, "{\"error\":\"Unauthorized\"}\n");
}

// SECRET matches the field without regard to case. Extra members, null values and a null body are
// accepted and leave the outputs unchanged. Text after the first value is ignored. A non-object
// body, a value of the wrong type, a fraction, or a number beyond the int64 range all fail.
TEST(DecodeJSON, Cases) {
  struct Case {
    const char* body;
    bool ok;
    const char* secret;
    std::int64_t mode;
  } cases[] = {
      {R"({"secret":"abc","mode":1})", true, "abc", 1},
      {R"({"SECRET":"abc"})", true, "abc", 0},             // case-insensitive fallback
      {R"({"Secret":"x","secret":"y"})", true, "y", 0},    // later member wins
      {R"({"secret":"abc","extra":[1,2]})", true, "abc", 0},
      {R"({"secret":null})", true, "", 0},
      {"null", true, "", 0},
      {R"({"secret":"a"} trailing)", true, "a", 0},       // only the first value counts
      {"", false, "", 0},
      {"{", false, "", 0},
      {"not json", false, "", 0},
      {"[1]", false, "", 0},
      {R"({"secret":5})", false, "", 0},
      {R"({"mode":"1"})", false, "", 0},
      {R"({"mode":1.5})", false, "", 0},
      {R"({"mode":18446744073709551615})", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string secret;
    std::int64_t mode = 0;
    auto r = DecodeJSON(c.body, {Field{"secret", &secret}, Field{"mode", &mode}});
    EXPECT_EQ(r.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(secret, c.secret) << c.body;
      EXPECT_EQ(mode, c.mode) << c.body;
    }
  }
}

TEST(Template, EscapesByContext) {
  auto t = Template::Parse("t",
                           "<p>{{.V}}</p><a href=\"{{.V}}\" title=\"{{.V}}\">x</a>"
                           "<script>var a = {{.V}}; var b = '{{.V}}';</script>{{.Missing}}");
  ASSERT_TRUE(t) << t.error().Message();
  std::string out = t->Render({{"V", "<b>\"x\"&'y'"}});
  EXPECT_EQ(out,
            "<p>&lt;b&gt;&#34;x&#34;&amp;&#39;y&#39;</p>"
            "<a href=\"%3cb%3e%22x%22&amp;&#39;y&#39;\" title=\"&lt;b&gt;&#34;x&#34;&amp;&#39;y&#39;\">x</a>"
            "<script>var a = \"\\u003Cb\\u003E\\u0022x\\u0022\\u0026\\u0027y\\u0027\"; "
            "var b = '\\u003Cb\\u003E\\u0022x\\u0022\\u0026\\u0027y\\u0027';</script>");
}

// eq compares a field with a string literal. A plain field is false when it is absent. A
// javascript: URL in href is replaced by #ZgotmplZ.
TEST(Template, ConditionsAndScriptURLs) {
  auto t = Template::Parse("t", "{{if eq .Type \"server\"}}S{{else}}U{{end}}|{{if .Flag}}on{{end}}|<a href=\"{{.U}}\">");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Render({{"Type", "server"}, {"Flag", "1"}, {"U", "javascript:alert(1)"}}), "S|on|<a href=\"#ZgotmplZ\">");
  EXPECT_EQ(t->Render({{"Type", "user"}}), "U||<a href=\"\">");
}

TEST(Template, ParseErrors) {
  for (const char* text : {"{{.A", "{{if .A}}x", "{{end}}", "{{else}}", "{{range .A}}{{end}}", "{{if eq .A B}}{{end}}"}) {
    auto t = Template::Parse("verify", text);
    ASSERT_FALSE(t) << text;
    EXPECT_TRUE(t.error().Message().starts_with("template: verify:1: ")) << t.error().Message();
  }
}

// A store that replaces an entry leaves the first timer in charge: the entry
// goes when the first lifetime ends, not the second.
TEST(MnemonicSessions, FirstTimerRemovesLaterStore) {
  using namespace std::chrono_literals;
  // Everything runs on one io_context for 600 ms: the first store at 0 ms, the overwrite at 150
  // ms, and the reads at 250 and 350 ms, all against a 300 ms lifetime.
  asio::io_context io;
  MnemonicSessions sessions(io.get_executor(), 300ms);
  sessions.Store("tok", util::SecretString("one"));
  asio::steady_timer later(io, 150ms);
  std::optional<std::string> at150, at250, at350;
  later.async_wait([&](auto) {
    sessions.Store("tok", util::SecretString("two"));
    // An empty token is stored like any other key and expires 300 ms after this store, at 450 ms.
    sessions.Store("", util::SecretString("header-only"));
    auto v = sessions.Load("tok");
    at150 = v ? v->str() : "";
  });
  asio::steady_timer check1(io, 250ms), check2(io, 350ms);
  check1.async_wait([&](auto) {
    auto v = sessions.Load("tok");
    at250 = v ? v->str() : "";
  });
  check2.async_wait([&](auto) {
    auto v = sessions.Load("tok");
    at350 = v ? v->str() : "gone";
  });
  io.run_for(600ms);
  EXPECT_EQ(at150, "two");
  EXPECT_EQ(at250, "two");   // reading does not remove
  EXPECT_EQ(at350, "gone");  // 300 ms after the first store
  EXPECT_FALSE(sessions.Load(""));  // its own 300 ms have passed too
}

}  // namespace
}  // namespace qva77::web::http
