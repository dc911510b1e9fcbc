#pragma once
// Path routing: exact rows, subtree rows ending in "/", and "/" catching the
// rest. Paths are cleaned first; a path that changes under cleaning, or a
// subtree named without its slash, is redirected.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/web/http/asio.hpp"
#include "internal/qva77/web/http/message.hpp"

namespace qva77::web::http {

using Handler = std::function<asio::awaitable<void>(const Request&, Response&)>;

// "/a//b/./c/../d/" -> "/a/b/d/": removes ".", "..", doubled slashes; keeps a
// trailing slash; always begins with "/".
std::string CleanPath(std::string_view path);

class Router {
 public:
  // Rows are kept in registration order; a pattern may be registered once.
  void Handle(std::string pattern, Handler handler);

  struct Match {
    const Handler* handler = nullptr;  // set when a row takes the request
    std::string pattern;               // the row that matched
    std::string redirect;              // set instead when the client must go elsewhere
  };
  Match Route(const Request& req) const;

  std::vector<std::string> Patterns() const;

 private:
  const Handler* find(std::string_view path, std::string* pattern) const;
  bool hasExact(std::string_view path) const;

  struct Row {
    std::string pattern;
    Handler handler;
  };
  std::vector<Row> rows_;
};

// 301 reply to location, with the short HTML note browsers show for GET.
void Redirect(const Request& req, Response& res, std::string_view location, int status);

}  // namespace qva77::web::http
