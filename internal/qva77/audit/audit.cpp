#include "internal/qva77/audit/audit.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qva77::audit {
namespace {

constexpr std::string_view kLineFormat = "[{}] {}: {} - {}";
constexpr std::string_view kAPIEventType = "API";
constexpr std::string_view kAPIMessageFormat = "{} {} from {}";
constexpr std::string_view kAPIDetailsFormat = "Status: {}";
constexpr std::string_view kWriteFailureFormat = "Failed to write audit log: {}\n";
constexpr std::string_view kCreateDirContext = "failed to create log directory";

// "mkdir ./log: not a directory": the operation, the path and the system's
// reason in lower case.
util::Error pathError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return util::Error(fmt::format("{} {}: {}", op, path, reason));
}

// mkdir -p with mode 0700 for every directory it creates.
util::Status makeDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(pathError("mkdir", path, ENOTDIR));
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    auto parent = makeDirs(path.substr(0, slash));
    if (!parent) return parent;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(pathError("mkdir", path, errno));
  }
  return {};
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::shared_ptr<Logger> NewLogger(bool enabled) { return std::make_shared<Logger>(enabled); }

std::string FormatRFC3339(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return fmt::format("{}Z", stamp);
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", stamp, sign, offset / 3600, (offset % 3600) / 60);
}

std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view event_type,
                       std::string_view message, std::string_view details) {
  return fmt::format(fmt::runtime(kLineFormat), FormatRFC3339(when), event_type, message, details);
}

util::Status writeToFile(std::string_view line) {
  std::string dir(kLogDir);
  if (auto made = makeDirs(dir); !made) {
    return util::Wrapf(made.error(), kCreateDirContext);
  }
  std::string path = fmt::format("{}/{}", dir, kLogFile);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  std::string record = fmt::format("{}\n", line);
  // One write call per line, so concurrent appends never interleave.
  ssize_t n;
  do {
    n = ::write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  int write_errno = errno;
  ::close(fd);
  if (n < 0) return std::unexpected(pathError("write", path, write_errno));
  if (static_cast<std::size_t>(n) != record.size()) {
    return std::unexpected(util::Error(fmt::format("write {}: short write", path)));
  }
  return {};
}

void Logger::LogSystemEvent(std::string_view event_type, std::string_view message,
                            std::string_view details) const {
  if (!enabled_) return;
  std::string line = FormatLine(std::chrono::system_clock::now(), event_type, message, details);
  writeAll(STDERR_FILENO, fmt::format("{}\n", line));
  if (auto written = writeToFile(line); !written) {
    writeAll(STDERR_FILENO, fmt::format(fmt::runtime(kWriteFailureFormat), written.error()));
  }
}

void Logger::LogAPIEvent(std::string_view path, std::string_view method,
                         std::string_view client_addr, int status) const {
  if (!enabled_) return;
  LogSystemEvent(kAPIEventType, fmt::format(fmt::runtime(kAPIMessageFormat), method, path, client_addr),
                 fmt::format(fmt::runtime(kAPIDetailsFormat), status));
}

}  // namespace qva77::audit
