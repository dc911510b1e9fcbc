#include "cmd/qva77/web_mode.hpp"

#include "internal/qva77/util/log.hpp"

namespace qva77 {

namespace {
constexpr std::string_view kWebUnavailable = "❌ Web mode is not available in this build";
}

int RunWebMode(const WebModeOptions&) {
  // Refuse loudly rather than look like a service that never answers.
  util::Logf("{}", kWebUnavailable);
  return 1;
}

}  // namespace qva77
