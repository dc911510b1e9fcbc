#pragma once
// Error values. An Error carries its full message; an error that wraps another
// (the "context: cause" form) keeps the cause so callers can still inspect it.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qva77::util {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // "<context>: <cause message>", keeping cause reachable through Cause().
  static Error Wrap(std::string_view context, Error cause) {
    Error e(fmt::format("{}: {}", context, cause.message_));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& Message() const { return message_; }
  // The wrapped error, or nullptr when this error wraps nothing.
  const Error* Cause() const { return cause_.get(); }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& Root() const { return cause_ ? cause_->Root() : *this; }
  // True when this error or any error it wraps has exactly this message.
  bool Is(std::string_view message) const {
    return message_ == message || (cause_ && cause_->Is(message));
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

template <class... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}

// Wraps: Wrapf(cause, "salt derivation failed") gives "salt derivation failed: <cause>".
inline std::unexpected<Error> Wrapf(Error cause, std::string_view context) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(cause)));
}

}  // namespace qva77::util

template <>
struct fmt::formatter<qva77::util::Error> : fmt::formatter<std::string_view> {
  auto format(const qva77::util::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};
