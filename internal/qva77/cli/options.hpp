#pragma once
// The command-line options: our own parser (one or two dashes, the value after
// a blank or "=", parsing stops at the first non-option or after "--"),
// durations such as "1h30m", and the --identity value type.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::cli {

// The value of --identity: "user <1-999>" or "device <1000-9999999>" as one argument.
struct IdentityFlag {
  std::string Type;  // "user" or "device"; empty when not given
  int Value = 0;

  util::Status Set(std::string_view text);
  std::string String() const;
};

// Go-style duration text: one or more decimal numbers (fractions allowed),
// each followed by a unit among h, m, s, ms, us (or µs), ns; an optional
// leading sign; "0" alone needs no unit.
util::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// The canonical text of a duration ("1h0m0s", "1m30s", "500ms", "0s").
std::string FormatDuration(std::chrono::nanoseconds d);

struct Options {
  std::string mode = "qva77";
  IdentityFlag identity;
  std::int64_t words = 0;
  util::SecretString passphrase;
  std::int64_t stretch = 0;
  bool debug = false;
  std::string web;
  bool trustProxy = false;
  std::string externalURL;
  std::string listen;
  bool version = false;
  bool dev = false;
  std::chrono::nanoseconds verifyInterval{std::chrono::hours(1)};
  // The command word and its arguments.
  std::vector<std::string> args;
};

// Parsing stopped without options to run on: the text for standard error
// and the exit status (0 for a request for help, 2 for a rejected argument).
struct ParseStop {
  int status = 2;
  std::string message;
};

// True when an argument after the program name is exactly "--help" or "-h",
// wherever it stands.
bool WantsHelp(std::span<const std::string> args);

// Parses the arguments after the program name.
std::variant<Options, ParseStop> ParseOptions(std::span<const std::string> args);

// The option listing printed under a parse error.
std::string OptionListing();

}  // namespace qva77::cli
