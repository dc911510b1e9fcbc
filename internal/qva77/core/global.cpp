/*
 * Keeps the derivation engine's runtime copy of the fingerprint word list. On first use, under
 * call_once, it verifies the shared lists against their source texts, copies the fingerprint list
 * into CoreWordlist, builds WordIndex and stamps LastIntegrityCheck. A failure is recorded in
 * WordlistLoadError and returned on every later call. VerifyWordlistIntegrity is throttled by
 * IntegrityInterval against an injectable clock; when due, it re-verifies the lists and compares
 * ten positions of CoreWordlist with the source. The free functions at the end forward to the
 * process-wide Runtime.
 */
#include "internal/qva77/core/global.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/crypto/unicode.hpp"

namespace qva77::core {

namespace {

constexpr std::string_view kLoadFailedContext = "🔐 CRITICAL: Wordlist integrity check failed";
constexpr std::string_view kEmptyAfterVerification = "🔐 CRITICAL: Wordlist is empty after verification";
constexpr std::string_view kPeriodicFailedContext = "periodic wordlist verification failed";
constexpr auto kLengthMismatch = "wordlist length mismatch: local={}, source={}";
constexpr auto kCorruptionAt = "wordlist corruption detected at index {}";
constexpr auto kCountMismatch = "fingerprint word count mismatch: expected {}, got {}";
constexpr std::string_view kBIP39LoadContext = "wordlist integrity check failed";
constexpr std::string_view kBIP39Empty = "wordlist is empty - possible corruption";

constexpr std::string_view kStatusVerified = "verified";
constexpr std::string_view kStatusNeedsVerification = "needs_verification";
constexpr std::string_view kStatusNotLoaded = "not_loaded";
constexpr std::string_view kStatusChecksumError = "checksum_error";
constexpr std::string_view kStatusCountMismatch = "count_mismatch";

constexpr auto kDebugHeader = "[DEBUG] Wordlists loaded and verified:\n";
constexpr auto kDebugFirst = "  • First names:    {} words\n";
constexpr auto kDebugLast = "  • Last names:     {} words\n";
constexpr auto kDebugFingerprint = "  • Fingerprint:    {} words\n";

// Ten positions at stride 137 modulo the list size; for 2048 words these are 0, 137, 274, …, 1233.
constexpr int kSpotChecks = 10;
constexpr std::size_t kSpotStride = 137;

std::unordered_map<std::string, int> indexOf(const std::vector<std::string>& words) {
  std::unordered_map<std::string, int> index;
  index.reserve(words.size());
  // emplace keeps the first position when a word occurs twice.
  for (std::size_t i = 0; i < words.size(); ++i) index.emplace(words[i], static_cast<int>(i));
  return index;
}

std::map<Mode, std::vector<int>, std::less<>> buildModeWordCounts() {
  std::vector<int> native;
  // Native mode accepts the eleven multiples of nine from 9 to 99.
  for (int n = 9; n <= 99; n += 9) native.push_back(n);
  return {{Mode(ModeQVA77), native}, {Mode(ModeBIP39), {12, 24}}};
}

}  // namespace

const std::map<Mode, std::vector<int>, std::less<>> ModeWordCounts = buildModeWordCounts();

WordlistRuntime Runtime(wordlists::Lists, [] { return wordlists::EmbeddedSources(); });

WordlistRuntime::WordlistRuntime(wordlists::ListState& lists, std::function<wordlists::Sources()> sources,
                                 ClockFunction clock)
    : lists_(lists), sources_(std::move(sources)), clock_(std::move(clock)) {}

void WordlistRuntime::SetClock(ClockFunction clock) {
  // clockMu_ lets a test swap the clock while other threads read it through now().
  std::lock_guard lock(clockMu_);
  clock_ = std::move(clock);
}

IntegrityClock::time_point WordlistRuntime::now() const {
  std::lock_guard lock(clockMu_);
  return clock_();
}

// Runs only inside call_once. Each failure branch records the error and returns before
// LastIntegrityCheck is stamped.
void WordlistRuntime::firstLoad() {
  if (auto s = wordlists::VerifyWordlists(lists_, sources_()); !s) {
    WordlistLoadError = util::Error::Wrap(kLoadFailedContext, s.error());
    return;
  }
  CoreWordlist = lists_.FingerprintWords;
  if (CoreWordlist.empty()) {
    WordlistLoadError = util::Error(std::string(kEmptyAfterVerification));
    return;
  }
  WordIndex = indexOf(CoreWordlist);
  {
    std::unique_lock lock(IntegrityLock);
    // The stamp makes the first hourly re-verification due one IntegrityInterval after loading.
    LastIntegrityCheck = now();
  }
  if (DebugEnabled) {
    if (auto info = wordlists::GetWordlistInfo(lists_, sources_())) {
      std::string text = kDebugHeader;
      text += fmt::format(kDebugFirst, (*info)["firstname"].count);
      text += fmt::format(kDebugLast, (*info)["lastname"].count);
      text += fmt::format(kDebugFingerprint, (*info)["fingerprint"].count);
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }
  }
}

util::Status WordlistRuntime::EnsureWordlistLoaded() {
  std::call_once(WordlistOnce, [this] { firstLoad(); });
  // There is no retry: once a first load has recorded an error, every later call returns that same
  // error.
  if (WordlistLoadError) return std::unexpected(*WordlistLoadError);
  return {};
}

util::Status WordlistRuntime::VerifyWordlistIntegrity() {
  {
    std::shared_lock lock(IntegrityLock);
    // Fast path under a shared lock: within the interval it succeeds without any check. With the
    // default clock, a call 59 minutes after the last success returns at once.
    if (now() - LastIntegrityCheck <= IntegrityInterval) return {};
  }
  std::unique_lock lock(IntegrityLock);
  // Any failure from here on leaves LastIntegrityCheck unchanged, so the next call runs the full
  // check again.
  if (auto s = wordlists::VerifyWordlists(lists_, sources_()); !s) {
    return util::Wrapf(s.error(), kPeriodicFailedContext);
  }
  const auto& source = lists_.FingerprintWords;
  // A length change is reported before the spot checks, which also keeps their indices inside both
  // lists.
  if (CoreWordlist.size() != source.size()) {
    return util::Failf(kLengthMismatch, CoreWordlist.size(), source.size());
  }
  if (!CoreWordlist.empty()) {
    for (int i = 0; i < kSpotChecks; ++i) {
      std::size_t p = (static_cast<std::size_t>(i) * kSpotStride) % CoreWordlist.size();
      if (CoreWordlist[p] != source[p]) return util::Failf(kCorruptionAt, p);
    }
  }
  // Stamped only after every check has passed.
  LastIntegrityCheck = now();
  return {};
}

WordlistIntegrity WordlistRuntime::GetWordlistIntegrity() {
  if (auto s = EnsureWordlistLoaded(); !s) return {false, std::string(kStatusNotLoaded), s.error()};
  auto sums = wordlists::GetWordlistChecksums(lists_, sources_());
  if (!sums) return {false, std::string(kStatusChecksumError), sums.error()};
  const int expected = sums->Fingerprint.Count;
  // A negative count from the checksums can never match. ok stays true when the check is merely
  // due; only the status text changes.
  if (expected >= 0 && CoreWordlist.size() == static_cast<std::size_t>(expected)) {
    std::shared_lock lock(IntegrityLock);
    bool due = now() - LastIntegrityCheck > IntegrityInterval;
    return {true, std::string(due ? kStatusNeedsVerification : kStatusVerified), std::nullopt};
  }
  return {false, std::string(kStatusCountMismatch),
          util::Error(fmt::format(kCountMismatch, expected, CoreWordlist.size()))};
}

util::Result<WordlistRuntime::BIP39Wordlist> WordlistRuntime::getBIP39Wordlist() {
  if (auto s = EnsureWordlistLoaded(); !s) return util::Wrapf(s.error(), kBIP39LoadContext);
  const auto& words = lists_.FingerprintWords;
  if (words.empty()) return util::Fail(std::string(kBIP39Empty));
  // Each call copies the list and builds a new word-to-position table instead of reusing
  // WordIndex.
  return BIP39Wordlist{words, indexOf(words)};
}

bool WordlistRuntime::IsValidWord(std::string_view word) {
  // An unloaded list or a failed load makes every word invalid.
  if (!EnsureWordlistLoaded()) return false;
  // Text that is not valid UTF-8 lower-cases to U+FFFD, which no list word holds.
  return WordIndex.contains(crypto::ToLower(word));
}

// Process-wide entry points; each one delegates to the single Runtime instance.
util::Status EnsureWordlistLoaded() { return Runtime.EnsureWordlistLoaded(); }
util::Status VerifyWordlistIntegrity() { return Runtime.VerifyWordlistIntegrity(); }
WordlistIntegrity GetWordlistIntegrity() { return Runtime.GetWordlistIntegrity(); }
util::Result<WordlistRuntime::BIP39Wordlist> getBIP39Wordlist() { return Runtime.getBIP39Wordlist(); }
bool IsValidWord(std::string_view word) { return Runtime.IsValidWord(word); }

}  // namespace qva77::core
