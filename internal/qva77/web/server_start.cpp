// Start-up and the connection loop: one coroutine per connection on an
// io_context run by one thread per core.

#include "internal/qva77/web/server.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "internal/qva77/network/ip.hpp"
#include "internal/qva77/util/secret.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::web {
namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEmptyListenWarning = "⚠️  WARNING: listenAddr is empty, forcing to 0.0.0.0:9990\n";
constexpr std::string_view kForcedListenAddr = "0.0.0.0:9990";
constexpr std::string_view kStartingFormat = "🚀 Starting HTTP server on {}\n";
constexpr std::string_view kServerErrorFormat = "❌ Server error: {}\n";
constexpr std::string_view kStartEvent = "WEB_SERVER_START";
constexpr std::string_view kStartMessage = "QVA-77 web server starting";
constexpr std::string_view kStartDetailsFormat = "addr={}, mode={}, external={}";
constexpr std::string_view kBodyTooLarge = "Request body too large";
constexpr std::string_view kBadRequest = "400 Bad Request";
// How long, and how much, a refused request's remaining body is read and
// discarded before the connection closes.
constexpr std::chrono::seconds kLingerTimeout{2};
constexpr std::size_t kLingerMaxBytes = std::size_t{8} << 20;

// "listen tcp <addr>: <reason>", the form operators know from other servers.
std::string listenError(std::string_view addr, std::string_view reason) {
  return fmt::format("listen tcp {}: {}", addr, reason);
}

util::Result<tcp::endpoint> resolveListen(asio::io_context& io, const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return util::Fail(listenError(addr, fmt::format("address {}: missing port in address", addr)));
  }
  std::string host = addr.substr(0, colon);
  std::string port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  boost::system::error_code ec;
  tcp::resolver resolver(io);
  auto results = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    return util::Fail(listenError(addr, fmt::format("lookup {}: {}", addr, ec ? ec.message() : "no address")));
  }
  return results.begin()->endpoint();
}

std::string remoteText(const tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  auto ip = ep.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  if (ip.is_v6()) return fmt::format("[{}]:{}", ip.to_string(), ep.port());
  return fmt::format("{}:{}", ip.to_string(), ep.port());
}

// The reply as bytes on the wire: status line, the handler's headers in
// their order, a plain-text type for untyped bodies, the connection header
// the version needs, the length, then the body (left out for HEAD). Built in
// one string so a reply costs one allocation and one send.
std::string serialize(http::Response& res, unsigned version, bool keep_alive, bool head) {
  std::size_t size = 96 + (head ? 0 : res.body.size());
  for (const auto& [k, v] : res.headers) size += k.size() + v.size() + 4;
  std::string out;
  out.reserve(size);
  auto it = std::back_inserter(out);
  fmt::format_to(it, "HTTP/{}.{} {} {}\r\n", version / 10, version % 10, res.status,
                 std::string_view(bhttp::obsolete_reason(static_cast<bhttp::status>(res.status))));
  bool has_type = false;
  for (const auto& [k, v] : res.headers) {
    if (http::EqualFold(k, "Content-Type")) has_type = true;
    fmt::format_to(it, "{}: {}\r\n", k, v);
  }
  // Bodies without a declared type are sent as plain text.
  if (!has_type && !res.body.empty()) out += "Content-Type: text/plain; charset=utf-8\r\n";
  if (version >= 11 && !keep_alive) out += "Connection: close\r\n";
  if (version < 11 && keep_alive) out += "Connection: keep-alive\r\n";
  fmt::format_to(it, "Content-Length: {}\r\n\r\n", res.body.size());
  if (!head) out += res.body;
  return out;
}

}  // namespace

// A connection and everything waiting on it run on one I/O thread, so the
// watchdog may close the socket without a strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), watchdog_(socket_.get_executor()),
        remote_(remoteText(socket_)) {}

  asio::awaitable<void> Run() {
    beast::flat_buffer buffer;
    auto read_deadline = Clock::now() + kReadTimeout;
    deadline_ = read_deadline;
    asio::co_spawn(socket_.get_executor(), watch(shared_from_this()), asio::detached);
    bool first = true;
    for (;;) {
      boost::system::error_code ec;
      if (!first && buffer.size() == 0) {
        // Idle keep-alive: wait for the next request's first bytes.
        deadline_ = Clock::now() + kIdleTimeout;
        auto n = co_await socket_.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        buffer.commit(n);
        read_deadline = Clock::now() + kReadTimeout;
      }
      first = false;

      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(kMaxBodyBytes);
      parser.header_limit(64 * 1024);
      deadline_ = read_deadline;
      co_await bhttp::async_read_header(socket_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      auto write_deadline = Clock::now() + kWriteTimeout;
      if (ec == bhttp::error::body_limit) {
        co_await replyTooLarge(parser.get().version());
        break;
      }
      if (ec) {
        if (ec != bhttp::error::end_of_stream && ec != asio::error::operation_aborted &&
            ec != asio::error::bad_descriptor && ec != asio::error::eof &&
            ec != asio::error::connection_reset) {
          co_await replyBadRequest();
        }
        break;
      }
      auto& head = parser.get();
      if (auto len = parser.content_length(); len && *len > kMaxBodyBytes) {
        co_await replyTooLarge(head.version());
        break;
      }
      if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, head.version()};
        co_await bhttp::async_write(socket_, cont, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
      }
      // A body that arrived with the header is parsed here; only a body
      // still on the way needs another read.
      parser.eager(true);
      while (!parser.is_done() && buffer.size() > 0) {
        auto used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        if (ec == bhttp::error::need_more) {
          ec = {};
          break;
        }
        if (ec || used == 0) break;
      }
      if (!ec && !parser.is_done()) {
        deadline_ = read_deadline;
        co_await bhttp::async_read(socket_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      }
      if (ec == bhttp::error::body_limit) {
        co_await replyTooLarge(head.version());
        break;
      }
      if (ec) {
        if (ec != asio::error::operation_aborted && ec != asio::error::bad_descriptor && ec != asio::error::eof &&
            ec != bhttp::error::partial_message) {
          co_await replyBadRequest();
        }
        break;
      }

      // From here the handler and the reply share the write limit, counted
      // from the end of the header.
      deadline_ = write_deadline;
      auto message = parser.release();
      http::Request req;
      req.method = std::string(message.method_string());
      req.remote_addr = remote_;
      bool keep_alive = message.keep_alive();
      unsigned version = message.version();
      http::Response res;
      if (auto parsed = http::ParseTarget(message.target(), req); !parsed) {
        http::PlainError(res, kBadRequest, 400);
        keep_alive = false;
      } else {
        req.headers.reserve(std::distance(message.begin(), message.end()));
        for (const auto& f : message) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.body = std::move(message.body());
        co_await server_.Dispatch(req, res);
      }
      // Bodies may carry master secrets: leave nothing of them behind.
      util::WipeString(req.body);
      util::WipeString(message.body());

      std::string out = serialize(res, version, keep_alive, req.method == "HEAD");
      util::WipeString(res.body);
      co_await asio::async_write(socket_, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
      util::WipeString(out);
      if (ec || !keep_alive) break;
      read_deadline = Clock::now() + kReadTimeout;
    }
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    done_ = true;
    watchdog_.cancel();
  }

 private:
  asio::awaitable<void> replyTooLarge(unsigned version) {
    http::Response res;
    http::sendJSONError(res, kBodyTooLarge, 413);
    co_await writeAndClose(res, version);
  }
  asio::awaitable<void> replyBadRequest() {
    http::Response res;
    http::PlainError(res, kBadRequest, 400);
    co_await writeAndClose(res, 11);
  }
  asio::awaitable<void> writeAndClose(http::Response& res, unsigned version) {
    std::string out = serialize(res, version ? version : 11, false, false);
    deadline_ = Clock::now() + kWriteTimeout;
    boost::system::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) co_await drainBeforeClose();
  }

  // A client may still be sending the body we refused. Closing with its
  // bytes unread makes the kernel answer with a reset, which can destroy our
  // reply before the client reads it; so stop sending, then read and discard
  // for a short while first.
  asio::awaitable<void> drainBeforeClose() {
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    deadline_ = Clock::now() + kLingerTimeout;
    watchdog_.cancel();  // the new deadline is nearer than the watchdog's wake-up
    std::array<char, 16384> scratch;
    for (std::size_t total = 0; total < kLingerMaxBytes;) {
      auto n = co_await socket_.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      total += n;
    }
  }

  // Closes the socket once the current deadline has passed, which ends the
  // pending read or write. Setting a deadline is a plain store, so requests
  // do not arm and cancel a timer each. The watchdog never sleeps longer than
  // the shortest limit: any deadline set while it sleeps is later than its
  // wake-up, so none can be missed.
  // self keeps the connection alive while the watchdog sleeps.
  asio::awaitable<void> watch([[maybe_unused]] std::shared_ptr<Connection> self) {
    while (!done_) {
      auto now = Clock::now();
      if (now >= deadline_) {
        boost::system::error_code ignored;
        socket_.close(ignored);
        co_return;
      }
      watchdog_.expires_at(std::min(deadline_, now + kReadTimeout));
      boost::system::error_code ec;
      co_await watchdog_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  Server& server_;
  tcp::socket socket_;
  asio::steady_timer watchdog_;
  Clock::time_point deadline_{};
  bool done_ = false;
  std::string remote_;
};

namespace {

// Hands accepted connections to the I/O contexts in turn.
asio::awaitable<void> acceptLoop(Server& server, tcp::acceptor& acceptor,
                                 std::vector<asio::io_context*> contexts) {
  for (std::size_t next = 0;; next = (next + 1) % contexts.size()) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(*contexts[next], asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;  // a failed accept (e.g. out of descriptors) is not fatal
    // Replies go out as one write; waiting for an ACK before sending the
    // next one only adds latency on a keep-alive connection.
    socket.set_option(tcp::no_delay(true), ec);
    auto ex = socket.get_executor();
    asio::co_spawn(
        ex,
        [&server, s = std::move(socket)]() mutable -> asio::awaitable<void> {
          auto c = std::make_shared<Connection>(server, std::move(s));
          co_await c->Run();
        },
        asio::detached);
  }
}

}  // namespace

int Server::Start() {
  std::cout << fmt::format("🔍 DEBUG - listenAddr before server start: {}\n", util::Quote(listenAddr_));
  std::cout << fmt::format("🔍 DEBUG - config.Port: {}\n", config_.Port);
  std::cout << fmt::format("🔍 DEBUG - config.Mode: {}\n", config_.Mode);
  std::cout << fmt::format("🔍 DEBUG - config.CustomAddr: {}\n", util::Quote(config_.CustomAddr));
  std::cout << fmt::format("🔍 DEBUG - externalURL: {}\n", util::Quote(externalURL_));
  if (listenAddr_.empty()) {
    std::cout << kEmptyListenWarning;
    listenAddr_ = std::string(kForcedListenAddr);
  }

  // One I/O thread per core, each running its own context: a connection
  // lives on one thread, so its operations never contend for a shared
  // scheduler queue or timer lock with the other threads'.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (!io_) io_ = std::make_unique<asio::io_context>(1);
  while (ioThreads_.size() + 1 < threads) ioThreads_.push_back(std::make_unique<asio::io_context>(1));
  Prepare(io_->get_executor());
  registerRoutes();
  printStartupBlock(std::cout);
  std::cout << fmt::format(fmt::runtime(kStartingFormat), listenAddr_);
  std::cout.flush();
  if (auditLogger_) {
    auditLogger_->LogSystemEvent(kStartEvent, kStartMessage,
                                 fmt::format(fmt::runtime(kStartDetailsFormat), listenAddr_, config_.Mode, externalURL_));
  }

  auto fail = [](const std::string& message) {
    std::cout.flush();
    std::cerr << fmt::format(fmt::runtime(kServerErrorFormat), message);
    std::cerr.flush();
    std::_Exit(1);
  };
  auto endpoint = resolveListen(*io_, listenAddr_);
  if (!endpoint) fail(endpoint.error().Message());
  tcp::acceptor acceptor(*io_);
  boost::system::error_code ec;
  acceptor.open(endpoint->protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(*endpoint, ec);
  if (ec) fail(listenError(listenAddr_, fmt::format("bind: {}", ec.message())));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(listenError(listenAddr_, fmt::format("listen: {}", ec.message())));

  std::vector<asio::io_context*> contexts{io_.get()};
  for (auto& io : ioThreads_) contexts.push_back(io.get());
  asio::co_spawn(*io_, acceptLoop(*this, acceptor, contexts), asio::detached);
  std::vector<std::thread> pool;
  for (auto& io : ioThreads_) {
    pool.emplace_back([io = io.get()] {
      auto idle = asio::make_work_guard(*io);  // runs until Close(), even with no connection
      io->run();
    });
  }
  io_->run();
  for (auto& io : ioThreads_) io->stop();
  for (auto& t : pool) t.join();
  return 0;
}

void Server::Close() {
  if (io_) io_->stop();
  for (auto& io : ioThreads_) io->stop();
}

}  // namespace qva77::web
