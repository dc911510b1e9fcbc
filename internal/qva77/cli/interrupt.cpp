#include "internal/qva77/cli/interrupt.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>

#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/terminal/display.hpp"

namespace qva77::cli {

namespace {

constexpr std::string_view kCaret = "^C\n";
constexpr std::string_view kInterrupted = "⚠️  Interrupted - memory zeroed\n";
constexpr std::string_view kRestored = "⚠️  Terminal restored\n";

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void SetupSignalHandler() {
  // The signals stay blocked for good: later ones stay pending while the
  // handler runs, so a second Ctrl+C cannot cut it short.
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    handleInterrupt();
  }).detach();
}

void handleInterrupt() {
  using namespace terminal;
  WriteRaw(AnsiEnabled ? "\r\033[K" : "\r");
  PrintColored(kCaret, ColorRed);
  if (!core::StartupMasterSecret.empty()) {
    ZeroSecret(core::StartupMasterSecret);
    core::StartupMasterSecret.clear();
  }
  if (InteractiveDisplayActive) CleanupScreen();
  Reset();
  WriteRaw("\r\n");
  PrintColored(kInterrupted, ColorYellow);
  PrintColored(kRestored, ColorGreen);
  std::fflush(nullptr);
  // Other threads may still be running: skip static destructors they could race with.
  std::_Exit(1);
}

}  // namespace qva77::cli
