/*
 * Checks the wordlists once at start-up and then at a fixed interval on a background thread, and
 * makes random hex tokens. At start-up the lists are verified before they are loaded; a failure in
 * either step is reported through Fatalf, while missing info only logs a warning. The periodic
 * round only logs: the result of the wordlists' own verification, and the core integrity state
 * read through GetWordlistIntegrity.
 */
#include "internal/qva77/cli/startup.hpp"

#include <thread>

#include "internal/qva77/core/global.hpp"
#include "internal/qva77/crypto/random.hpp"
#include "internal/qva77/util/log.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"

namespace qva77::cli {

namespace {

constexpr std::string_view kVerifying = "🔐 Verifying wordlist integrity...";
constexpr std::string_view kVerifyFailed = "❌ CRITICAL: Wordlist verification failed: {}\n";
constexpr std::string_view kLoadFailed = "❌ CRITICAL: Failed to load wordlists: {}\n";
constexpr std::string_view kInfoWarning = "⚠️  Warning: Could not get wordlist info: {}";
constexpr std::string_view kVerified = "✅ Wordlists verified: firstname={}, lastname={}, fingerprint={}";

constexpr std::string_view kPeriodicStart = "🔐 Performing periodic wordlist integrity check...";
constexpr std::string_view kPeriodicFailed = "❌ CRITICAL: Periodic wordlist verification failed: {}";
constexpr std::string_view kPeriodicPassed = "✅ Periodic wordlist verification passed";
constexpr std::string_view kCoreIntegrity = "⚠️  Core wordlist integrity check: status={}, error={}";
constexpr std::string_view kNoError = "<nil>";

constexpr std::size_t kTokenBytes = 32;

// A list that is missing from the info map counts as 0 in the log line.
int countOf(const wordlists::WordlistInfo& info, std::string_view name) {
  auto it = info.find(name);
  return it == info.end() ? 0 : it->second.count;
}

}  // namespace

void VerifyWordlistsAtStartup() {
  util::Logf("{}", kVerifying);
  if (auto st = wordlists::VerifyWordlists(); !st) util::Fatalf(fmt::runtime(kVerifyFailed), st.error());
  if (auto st = core::EnsureWordlistLoaded(); !st) util::Fatalf(fmt::runtime(kLoadFailed), st.error());
  auto info = wordlists::GetWordlistInfo();
  // Without the info the start-up check still counts as passed; only the line with the counts is
  // skipped.
  if (!info) {
    util::Logf(fmt::runtime(kInfoWarning), info.error());
    return;
  }
  util::Logf(fmt::runtime(kVerified), countOf(*info, "firstname"), countOf(*info, "lastname"),
             countOf(*info, "fingerprint"));
}

void periodicIntegrityCheck() {
  util::Logf("{}", kPeriodicStart);
  if (auto st = wordlists::VerifyWordlists(); !st) {
    util::Logf(fmt::runtime(kPeriodicFailed), st.error());
  } else {
    util::Logf("{}", kPeriodicPassed);
  }
  auto integrity = core::GetWordlistIntegrity();
  // Logged when an error is present or the status is not ok; "<nil>" is printed when there is no
  // error.
  if (integrity.error || !integrity.ok) {
    util::Logf(fmt::runtime(kCoreIntegrity), integrity.status,
               integrity.error ? integrity.error->Message() : std::string(kNoError));
  }
}

// The first check runs one interval after the start, not at once, and the detached thread never
// stops. The interval must be positive, as -verify-interval ensures; otherwise the catch-up loop
// never moves next forward. With an interval of 1h and a check that runs from 1h to 3.5h, next
// steps past 2h and 3h to 4h.
void startPeriodicIntegrityCheck(std::chrono::nanoseconds interval) {
  std::thread([interval] {
    // Ticks keep their rhythm; a round that overruns skips the ticks it missed.
    auto next = std::chrono::steady_clock::now() + interval;
    for (;;) {
      std::this_thread::sleep_until(next);
      periodicIntegrityCheck();
      auto now = std::chrono::steady_clock::now();
      while (next <= now) next += interval;
    }
  }).detach();
}

util::Result<std::string> generateToken() { return crypto::RandomHex(kTokenBytes); }

}  // namespace qva77::cli
