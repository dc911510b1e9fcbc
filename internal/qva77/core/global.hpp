#pragma once
// The derivation engine's own view of the word lists: a once-per-process load
// of the verified fingerprint list with a word-to-position table, the hourly
// re-verification before BIP-39 generation, and the word counts per mode.
//
// Lock order: IntegrityLock is taken before the word-list package's ListsLock
// (through VerifyWordlists), never the reverse.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/qva77/util/error.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"

namespace qva77::core {

// Generation mode: "qva77" (native scheme) or "bip39".
using Mode = std::string;
inline constexpr std::string_view ModeQVA77 = "qva77";
inline constexpr std::string_view ModeBIP39 = "bip39";

// Identity type: "user", "device" or "server".
using IdentityType = std::string;
inline constexpr std::string_view IdentityUser = "user";
inline constexpr std::string_view IdentityDevice = "device";
inline constexpr std::string_view IdentityServer = "server";

// Accepted mnemonic lengths per mode, ascending: "qva77" 9, 18, ..., 99; "bip39" 12, 24.
extern const std::map<Mode, std::vector<int>, std::less<>> ModeWordCounts;

// Re-verification before BIP-39 generation is due once this much time has
// passed since the last successful check.
inline constexpr std::chrono::seconds IntegrityInterval{3600};

using IntegrityClock = std::chrono::steady_clock;
using ClockFunction = std::function<IntegrityClock::time_point()>;

// Result of GetWordlistIntegrity. status is "verified", "needs_verification",
// "not_loaded", "checksum_error" or "count_mismatch".
struct WordlistIntegrity {
  bool ok = false;
  std::string status;
  std::optional<util::Error> error;
};

// The runtime word-list state over one word-list state and its source texts.
// The process uses one instance (Runtime below); tests build their own.
class WordlistRuntime {
 public:
  WordlistRuntime(wordlists::ListState& lists, std::function<wordlists::Sources()> sources,
                  ClockFunction clock = IntegrityClock::now);

  // Runs the first load once (concurrent first callers wait for it) and
  // returns its recorded error for the rest of the process.
  util::Status EnsureWordlistLoaded();
  // Re-verifies the lists and spot-checks CoreWordlist when the last check is
  // more than IntegrityInterval old; otherwise succeeds at once.
  util::Status VerifyWordlistIntegrity();
  WordlistIntegrity GetWordlistIntegrity();
  // The fingerprint list and a fresh word-to-position table.
  struct BIP39Wordlist {
    std::vector<std::string> words;
    std::unordered_map<std::string, int> index;
  };
  util::Result<BIP39Wordlist> getBIP39Wordlist();
  // Whether the word, lower-cased, is a fingerprint word. No trimming.
  bool IsValidWord(std::string_view word);

  void SetClock(ClockFunction clock);

  std::once_flag WordlistOnce;
  std::optional<util::Error> WordlistLoadError;
  // Written only inside the first load; read without a lock afterwards.
  std::vector<std::string> CoreWordlist;
  std::unordered_map<std::string, int> WordIndex;
  IntegrityClock::time_point LastIntegrityCheck{};
  std::shared_mutex IntegrityLock;

 private:
  void firstLoad();
  IntegrityClock::time_point now() const;

  wordlists::ListState& lists_;
  std::function<wordlists::Sources()> sources_;
  ClockFunction clock_;
  mutable std::mutex clockMu_;
};

// The process-wide runtime over wordlists::Lists and the embedded texts.
extern WordlistRuntime Runtime;
inline std::once_flag& WordlistOnce = Runtime.WordlistOnce;
inline const std::optional<util::Error>& WordlistLoadError = Runtime.WordlistLoadError;
inline const std::vector<std::string>& CoreWordlist = Runtime.CoreWordlist;
inline const std::unordered_map<std::string, int>& WordIndex = Runtime.WordIndex;
inline const IntegrityClock::time_point& LastIntegrityCheck = Runtime.LastIntegrityCheck;
inline std::shared_mutex& IntegrityLock = Runtime.IntegrityLock;

util::Status EnsureWordlistLoaded();
util::Status VerifyWordlistIntegrity();
WordlistIntegrity GetWordlistIntegrity();
util::Result<WordlistRuntime::BIP39Wordlist> getBIP39Wordlist();
bool IsValidWord(std::string_view word);

}  // namespace qva77::core
