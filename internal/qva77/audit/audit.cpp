#include "internal/qva77/audit/audit.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qva77::audit {
namespace {

constexpr std::string_view kLineFormat = "[{}] {}: {} - {}";
// The same line in pieces, for building it in one buffer: after "[time".
constexpr std::string_view kPrefixTail = "] {}: ";
constexpr std::string_view kSystemTail = "{} - {}\n";
constexpr std::string_view kAPIEventType = "API";
// "%s %s from %s" (method, path, client) then " - Status: %d".
constexpr std::string_view kAPITail = "{} {} from {} - Status: {}\n";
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

namespace {

// Appends the RFC 3339 local time of when to out.
void appendRFC3339(fmt::memory_buffer& out, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  long offset = local.tm_gmtoff;
  if (offset == 0) {
    out.push_back('Z');
    return;
  }
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

// "[time] type: " — the part every line starts with.
void appendPrefix(fmt::memory_buffer& out, std::string_view event_type) {
  out.push_back('[');
  appendRFC3339(out, std::chrono::system_clock::now());
  fmt::format_to(std::back_inserter(out), kPrefixTail, event_type);
}

// Opens the audit file for one append, creating the directory only when the
// open says it is missing: the common case costs one open and no stat.
util::Result<int> openLogFile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(pathError("open", path, errno));
  if (auto made = makeDirs(std::string(kLogDir)); !made) {
    return util::Wrapf(made.error(), kCreateDirContext);
  }
  fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  return fd;
}

// Writes record (line feed included) to the audit file in one write.
util::Status appendRecord(std::string_view record) {
  static const std::string path = fmt::format("{}/{}", kLogDir, kLogFile);
  auto fd = openLogFile(path.c_str());
  if (!fd) return std::unexpected(fd.error());
  // One write call per line, so concurrent appends never interleave.
  ssize_t n;
  do {
    n = ::write(*fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  int write_errno = errno;
  ::close(*fd);
  if (n < 0) return std::unexpected(pathError("write", path, write_errno));
  if (static_cast<std::size_t>(n) != record.size()) {
    return std::unexpected(util::Error(fmt::format("write {}: short write", path)));
  }
  return {};
}

// The record goes to standard error first, then to the file; a file failure
// is reported after it.
void emit(const fmt::memory_buffer& record) {
  std::string_view text(record.data(), record.size());
  writeAll(STDERR_FILENO, text);
  if (auto written = appendRecord(text); !written) {
    writeAll(STDERR_FILENO, fmt::format(fmt::runtime(kWriteFailureFormat), written.error()));
  }
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point when) {
  fmt::memory_buffer out;
  appendRFC3339(out, when);
  return fmt::to_string(out);
}

std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view event_type,
                       std::string_view message, std::string_view details) {
  return fmt::format(fmt::runtime(kLineFormat), FormatRFC3339(when), event_type, message, details);
}

util::Status writeToFile(std::string_view line) {
  std::string record;
  record.reserve(line.size() + 1);
  record.append(line).push_back('\n');
  return appendRecord(record);
}

void Logger::LogSystemEvent(std::string_view event_type, std::string_view message,
                            std::string_view details) const {
  if (!enabled_) return;
  fmt::memory_buffer record;
  appendPrefix(record, event_type);
  fmt::format_to(std::back_inserter(record), kSystemTail, message, details);
  emit(record);
}

// Formats straight into one buffer: the API event is the one logged on every
// served generation, so it avoids the intermediate strings.
void Logger::LogAPIEvent(std::string_view path, std::string_view method,
                         std::string_view client_addr, int status) const {
  if (!enabled_) return;
  fmt::memory_buffer record;
  appendPrefix(record, kAPIEventType);
  fmt::format_to(std::back_inserter(record), kAPITail, method, path, client_addr, status);
  emit(record);
}

}  // namespace qva77::audit
