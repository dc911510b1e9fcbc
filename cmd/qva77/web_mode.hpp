#pragma once
// The web branch of the entry point: everything that runs once the options
// ask for the HTTP service.

#include <chrono>
#include <memory>
#include <string>

namespace qva77::audit {
class Logger;
}

namespace qva77 {

struct WebModeOptions {
  std::string kind;  // "internal" or "external"
  bool trustProxy = false;
  bool dev = false;
  std::string externalURL;
  std::string listen;  // custom listen address; empty for the default
  std::chrono::nanoseconds verifyInterval{std::chrono::hours(1)};
  std::shared_ptr<audit::Logger> auditLogger;
};

// Runs the web service until it ends and returns the process exit status.
int RunWebMode(const WebModeOptions& options);

}  // namespace qva77
