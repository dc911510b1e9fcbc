// The program's entry: word-list checks, options, settings, terminal set-up,
// then one terminal command or the web service.

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cmd/qva77/web_mode.hpp"
#include "internal/qva77/audit/audit.hpp"
#include "internal/qva77/cli/handlers.hpp"
#include "internal/qva77/cli/interrupt.hpp"
#include "internal/qva77/cli/options.hpp"
#include "internal/qva77/cli/startup.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/terminal/display.hpp"
#include "internal/qva77/util/log.hpp"

namespace {

using namespace qva77;

constexpr std::string_view kVersionLine = "{} v{}\n";
constexpr std::string_view kInvalidMode = "❌ Invalid mode: {} (must be qva77 or bip39)\n";
constexpr std::string_view kSecretPrompt = "Enter master secret: ";
constexpr std::string_view kSecretReadFailed = "Failed to read master secret: {}";
constexpr std::string_view kSecretTooShort = "❌ Master secret must be at least 8 characters";
constexpr std::string_view kIntegrityBeforeCommand = "❌ CRITICAL: Wordlist integrity check failed before command: {}";
// Compared against size(), which counts bytes, not characters: a secret of four two-byte
// characters passes the check.
constexpr std::size_t kMinSecretBytes = 8;

// Flushed right away so the parser's message is out before main returns the stop status.
void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Selecting a user resets the device ID to 0, and selecting a device resets the user index, so at
// most one of the two is non-zero. Any other type, such as an empty one when no flag was given,
// changes no global at all.
void applyIdentity(const cli::IdentityFlag& identity) {
  if (identity.Type == "user") {
    core::SelectedUserIndex = identity.Value;
    core::SelectedDeviceID = 0;
  } else if (identity.Type == "device") {
    core::SelectedUserIndex = 0;
    core::SelectedDeviceID = identity.Value;
  } else {
    return;
  }
  core::PresetIdentityType = identity.Type;
  core::PresetIdentityValue = identity.Value;
}

// Order matters here: read and length-check the secret, copy the options into the core globals,
// re-run the word-list check, and only then dispatch, so every command sees the settings and a
// verified list.
int runTerminalMode(cli::Options& opts, const std::shared_ptr<audit::Logger>& auditLogger) {
  terminal::WriteRaw(kSecretPrompt);
  // The line is read without echo, so the secret never shows on the terminal.
  auto secret = terminal::ReadHiddenLine();
  if (!secret) util::Fatalf(fmt::runtime(kSecretReadFailed), secret.error());
  terminal::WriteRaw("\n");
  // Taken exactly as typed: the start-up secret is only checked, never derived from.
  if (secret->size() < kMinSecretBytes) util::Fatalf("{}", kSecretTooShort);

  applyIdentity(opts.identity);
  // The word count given as an option. The wallet command prompts only when this is zero or less.
  core::WalletWordCount = static_cast<int>(opts.words);
  core::CLIPassphrase = std::move(opts.passphrase);
  core::StartupMasterSecret = std::move(*secret);

  if (auto st = core::EnsureWordlistLoaded(); !st) util::Fatalf(fmt::runtime(kIntegrityBeforeCommand), st.error());

  // A secret was entered but no command was named: the usage is printed, the terminal restored,
  // and the status is 1.
  if (opts.args.empty()) {
    terminal::PrintUsage();
    terminal::Reset();
    return 1;
  }
  // The first argument names the command, and the rest are handed to it as its arguments.
  std::span<const std::string> rest(opts.args.begin() + 1, opts.args.end());
  // Returns only when the command succeeded. A failing command ends the process inside this call
  // with its status.
  cli::RunWithCommand(opts.args.front(), rest);
  terminal::Reset();
  (void)auditLogger->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before option parsing, so even help and version requests depend on intact word lists.
  cli::VerifyWordlistsAtStartup();

  // Skips argv[0] when present. With argc of 0 both ends are argv, which gives an empty vector.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (cli::WantsHelp(args)) {
    terminal::PrintUsage();
    return 0;
  }

  auto parsed = cli::ParseOptions(args);
  // The parser either stops with a message and an exit status, or yields Options. The stop case is
  // handled first, so the get below cannot throw.
  if (auto* stop = std::get_if<cli::ParseStop>(&parsed)) {
    writeStderr(stop->message);
    return stop->status;
  }
  auto& opts = std::get<cli::Options>(parsed);

  if (opts.version) {
    terminal::WriteRaw(fmt::format(fmt::runtime(kVersionLine), terminal::AppName, terminal::AppVersion));
    return 0;
  }

  if (opts.mode != core::ModeQVA77 && opts.mode != core::ModeBIP39) {
    terminal::WriteRaw(fmt::format(fmt::runtime(kInvalidMode), opts.mode));
    return 1;
  }
  core::GenerationMode = opts.mode;

  WebModeOptions web;
  // Any web value other than "external" selects the internal kind. Web mode itself is on for any
  // non-empty value.
  web.kind = opts.web == "external" ? "external" : "internal";
  bool webMode = !opts.web.empty();
  core::DebugEnabled = opts.debug;
  core::StretchFactor = static_cast<int>(opts.stretch);
  web.trustProxy = opts.trustProxy;
  web.dev = opts.dev;
  web.externalURL = opts.externalURL;
  web.listen = opts.listen;
  web.verifyInterval = opts.verifyInterval;

  // The terminal is initialised, its state saved and the signal handler installed before either
  // branch, so both the web service and the terminal commands run with them in place.
  terminal::Init();
  terminal::SaveState();
  cli::SetupSignalHandler();

  // One audit logger, shared by both branches.
  auto auditLogger = audit::NewLogger(true);
  web.auditLogger = auditLogger;

  if (webMode) {
    int status = RunWebMode(web);
    // The terminal is reset and the audit log closed only when the service ended with status 0.
    if (status == 0) {
      terminal::Reset();
      (void)auditLogger->Close();
    }
    return status;
  }
  return runTerminalMode(opts, auditLogger);
}
