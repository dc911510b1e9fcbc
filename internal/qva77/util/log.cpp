#include "internal/qva77/util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <unistd.h>

namespace qva77::util {

namespace {
std::mutex log_mutex;
}

std::string LogPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void LogLine(std::string_view message) {
  std::string line = LogPrefix();
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(log_mutex);
  // One write per line so concurrent writers never interleave mid-line.
  std::fflush(stderr);
  std::size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
}

void FatalLine(std::string_view message) {
  LogLine(message);
  std::fflush(nullptr);
  // Other threads may still be running: static destructors must not race them.
  std::_Exit(1);
}

}  // namespace qva77::util
