#pragma once
// Request and reply as the handlers see them: plain values, no sockets, so
// handlers can be driven directly in tests.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/qva77/util/error.hpp"

namespace qva77::web::http {

using HeaderField = std::pair<std::string, std::string>;

struct Request {
  std::string method;       // "GET", "POST", ...
  std::string target;       // as received: path and query
  std::string path;         // percent-decoded path
  std::string raw_path;     // path as received, still escaped
  std::string raw_query;    // after "?", not decoded
  std::vector<HeaderField> headers;
  std::string body;
  std::string remote_addr;  // "ip:port" or "[ipv6]:port"

  // First value of a header; names match without regard to case.
  std::string_view Header(std::string_view name) const;
  // First value of a query parameter after URL decoding; empty when absent.
  std::string Query(std::string_view key) const;
};

struct Response {
  int status = 200;
  std::vector<HeaderField> headers;
  std::string body;

  // Replaces any header of that name.
  void Set(std::string_view name, std::string value);
  std::string_view Get(std::string_view name) const;
};

bool EqualFold(std::string_view a, std::string_view b);

// Percent-decoding; '+' stays '+' in paths and becomes a blank in queries.
util::Result<std::string> Unescape(std::string_view s, bool query);
// Percent-encodes a path for a Location header (slashes kept).
std::string EscapePath(std::string_view path);

// Splits a request target into the fields of Request.
util::Status ParseTarget(std::string_view target, Request& req);

// The plain-text error reply: body plus a line feed, nosniff.
void PlainError(Response& res, std::string_view message, int status);

}  // namespace qva77::web::http
