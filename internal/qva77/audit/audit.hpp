#pragma once
// Audit log: one line per security event, on standard error and appended to
// ./log/qva77/audit.log. Logging never fails towards the caller.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/qva77/util/error.hpp"

namespace qva77::audit {

inline constexpr std::string_view kLogDir = "./log/qva77";
inline constexpr std::string_view kLogFile = "audit.log";

class Logger {
 public:
  explicit Logger(bool enabled) : enabled_(enabled) {}

  void LogSystemEvent(std::string_view event_type, std::string_view message,
                      std::string_view details) const;
  void LogAPIEvent(std::string_view path, std::string_view method, std::string_view client_addr,
                   int status) const;
  util::Status Close() const { return {}; }

  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
};

std::shared_ptr<Logger> NewLogger(bool enabled);

// "[time] type: message - details", the time in RFC 3339 local form.
std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view event_type,
                       std::string_view message, std::string_view details);

// Local time as 2006-01-02T15:04:05+07:00 (or Z when the zone is UTC).
std::string FormatRFC3339(std::chrono::system_clock::time_point when);

// Appends line plus a line feed to the audit file, creating the directory
// (0700) and the file (0600) when missing.
util::Status writeToFile(std::string_view line);

}  // namespace qva77::audit
