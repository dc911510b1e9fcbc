#pragma once
// The process log: one line per message on standard error, prefixed with the
// local date and time ("2006/01/02 15:04:05 "). Fatalf ends the process with
// status 1 after writing its line.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qva77::util {

// Writes one prefixed line; a line feed is added unless the message ends with one.
void LogLine(std::string_view message);
[[noreturn]] void FatalLine(std::string_view message);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> f, Args&&... args) {
  FatalLine(fmt::format(f, std::forward<Args>(args)...));
}

// The "YYYY/MM/DD HH:MM:SS " prefix for the current local time.
std::string LogPrefix();

}  // namespace qva77::util
