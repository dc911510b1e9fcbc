/*
 * Checks WordlistRuntime, which copies the verified fingerprint list into CoreWordlist, indexes it
 * in WordIndex and re-verifies it against its source texts on a clock; it also checks the
 * process-wide functions that do the same over the embedded lists. Fixture gives each test its own
 * ListState, its own source strings to tamper with and a clock the test moves, so that corruption
 * and elapsed time can be staged. The list state must pass loadAndVerifyAll before the runtime's
 * first EnsureWordlistLoaded. The process-wide tests share DebugEnabled, the Runtime clock and the
 * loaded lists, and they set the clock back when done.
 */
#include "internal/qva77/core/global.hpp"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::core {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// A runtime over its own list state, texts that a test may tamper with, and a
// clock that only moves when the test says so.
struct Fixture {
  wordlists::Sources good = wordlists::EmbeddedSources();
  std::string fingerprint{good.fingerprint};
  std::string manifest{good.manifest};
  wordlists::ListState lists;
  // The clock starts at a fixed point and moves only when a test assigns now.
  IntegrityClock::time_point now = IntegrityClock::time_point{} + 1000h;
  // Both lambdas capture this, so each call reads the fixture's current strings and time; a copied
  // Fixture would still point at the original.
  WordlistRuntime rt{lists, [this] { return wordlists::Sources{good.firstname, good.lastname, fingerprint, manifest}; },
                     [this] { return now; }};

  // What the word-list package's initialisation does for the process-wide state.
  Fixture() { EXPECT_TRUE(wordlists::loadAndVerifyAll(lists, sources())); }
  wordlists::Sources sources() const { return {good.firstname, good.lastname, fingerprint, manifest}; }
};

// Hex SHA3-512 of a text, in the form the manifest stores its checksums.
std::string digest(std::string_view text) { return util::HexEncode(crypto::Sha3_512(util::Bytes(text))); }

TEST(ModeWordCounts, AcceptedLengthsPerMode) {
  ASSERT_EQ(ModeWordCounts.size(), 2u);
  ASSERT_TRUE(ModeWordCounts.contains(ModeQVA77) && ModeWordCounts.contains(ModeBIP39));
  // QVA77 accepts multiples of nine from 9 to 99; BIP39 accepts 12 and 24.
  EXPECT_EQ(ModeWordCounts.find(ModeQVA77)->second, (std::vector<int>{9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99}));
  EXPECT_EQ(ModeWordCounts.find(ModeBIP39)->second, (std::vector<int>{12, 24}));
}

TEST(WordlistRuntime, FirstLoadCopiesTheFingerprintListAndIndexesIt) {
  Fixture f;
  ASSERT_TRUE(f.rt.EnsureWordlistLoaded());
  ASSERT_EQ(f.rt.CoreWordlist.size(), 2048u);
  EXPECT_TRUE(f.lists.ListsVerified);
  ASSERT_EQ(f.rt.WordIndex.size(), 2048u);
  // Each index equals the word's position in the copied list.
  EXPECT_EQ(f.rt.WordIndex.at("abandon"), 0);
  EXPECT_EQ(f.rt.WordIndex.at("olive"), 1233);
  EXPECT_EQ(f.rt.WordIndex.at("zoo"), 2047);
  // A successful first load counts as an integrity check at the current clock time.
  EXPECT_EQ(f.rt.LastIntegrityCheck, f.now);
}

// A failed first load is remembered. Later calls return the same error, and the status reports
// not_loaded. getBIP39Wordlist prefixes that error, and no word is valid.
TEST(WordlistRuntime, FailedFirstLoadIsFinal) {
  Fixture f;
  f.fingerprint += " extra";
  auto r = f.rt.EnsureWordlistLoaded();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(),
              StartsWith("🔐 CRITICAL: Wordlist integrity check failed: fingerprint wordlist checksum mismatch:"));
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_THAT(r.error().Cause()->Message(), StartsWith("fingerprint wordlist checksum mismatch:"));

  f.fingerprint = f.good.fingerprint;  // repaired texts do not bring a retry
  auto again = f.rt.EnsureWordlistLoaded();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), r.error().Message());

  auto integrity = f.rt.GetWordlistIntegrity();
  EXPECT_FALSE(integrity.ok);
  EXPECT_EQ(integrity.status, "not_loaded");
  ASSERT_TRUE(integrity.error);
  EXPECT_EQ(integrity.error->Message(), r.error().Message());

  auto words = f.rt.getBIP39Wordlist();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().Message(), "wordlist integrity check failed: " + r.error().Message());
  EXPECT_FALSE(f.rt.IsValidWord("abandon"));
}

TEST(WordlistRuntime, EmptyFingerprintListIsRefused) {
  Fixture f;
  // The manifest is rewritten to describe an empty list with a matching digest and a count of 0,
  // so list verification passes and only the runtime's own emptiness rule refuses it.
  auto m = nlohmann::json::parse(f.manifest);
  m["fingerprint"]["checksum"] = digest("");
  m["fingerprint"]["count"] = 0;
  f.manifest = m.dump(2);
  f.fingerprint.clear();
  ASSERT_TRUE(wordlists::loadAndVerifyAll(f.lists, f.sources()));
  auto r = f.rt.EnsureWordlistLoaded();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "🔐 CRITICAL: Wordlist is empty after verification");
}

// Re-verification is due only strictly after one hour. Before that, VerifyWordlistIntegrity
// succeeds without re-hashing, so the altered text goes unnoticed.
TEST(WordlistRuntime, ReverifiesOnlyAfterAnHour) {
  Fixture f;
  ASSERT_TRUE(f.rt.EnsureWordlistLoaded());
  const auto loadedAt = f.now;
  f.fingerprint += "\n";  // only a re-hash can notice this

  f.now = loadedAt + 3600s;  // exactly one hour: not yet due
  EXPECT_TRUE(f.rt.VerifyWordlistIntegrity());
  auto status = f.rt.GetWordlistIntegrity();
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.status, "verified");
  EXPECT_FALSE(status.error);

  // One nanosecond past the hour, the status turns to needs_verification and verification
  // re-hashes the sources.
  f.now = loadedAt + 3600s + 1ns;
  EXPECT_EQ(f.rt.GetWordlistIntegrity().status, "needs_verification");
  auto r = f.rt.VerifyWordlistIntegrity();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(),
              StartsWith("periodic wordlist verification failed: fingerprint wordlist checksum mismatch:"));
  EXPECT_EQ(f.rt.LastIntegrityCheck, loadedAt);  // a failure does not count as a check

  f.fingerprint = f.good.fingerprint;
  f.now += 5s;
  // Once the text is repaired, a success records the current time as the last check.
  ASSERT_TRUE(f.rt.VerifyWordlistIntegrity());
  EXPECT_EQ(f.rt.LastIntegrityCheck, f.now);
  EXPECT_EQ(f.rt.GetWordlistIntegrity().status, "verified");
}

// The periodic check compares the runtime's copy word by word and by length against the source
// list, with an exact match required, so even "Olive" counts as a change.
TEST(WordlistRuntime, SpotCheckFindsChangedPositionsAndLengths) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"position 0", [](auto& w) { w[0] = "abandoned"; }, "wordlist corruption detected at index 0"},
      {"position 1233", [](auto& w) { w[1233] = "Olive"; }, "wordlist corruption detected at index 1233"},
      {"dropped word", [](auto& w) { w.pop_back(); }, "wordlist length mismatch: local=2047, source=2048"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.rt.EnsureWordlistLoaded());
    c.change(f.rt.CoreWordlist);
    // Two hours on, a re-verification is due, so the check actually runs.
    f.now += 2h;
    auto r = f.rt.VerifyWordlistIntegrity();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.message) << c.what;
  }
}

// The count is compared against the expected 2048 even when no re-verification is due.
TEST(WordlistRuntime, IntegrityReportsCountMismatch) {
  Fixture f;
  ASSERT_TRUE(f.rt.EnsureWordlistLoaded());
  f.rt.CoreWordlist.push_back("extra");
  auto status = f.rt.GetWordlistIntegrity();
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.status, "count_mismatch");
  ASSERT_TRUE(status.error);
  EXPECT_EQ(status.error->Message(), "fingerprint word count mismatch: expected 2048, got 2049");
}

TEST(WordlistRuntime, DebugReportAfterFirstLoad) {
  Fixture f;
  DebugEnabled = true;
  ::testing::internal::CaptureStdout();
  auto r = f.rt.EnsureWordlistLoaded();
  const std::string out = ::testing::internal::GetCapturedStdout();
  DebugEnabled = false;
  ASSERT_TRUE(r);
  // The report is exact, including the bullets, the alignment and the counts of all three lists.
  EXPECT_EQ(out,
            "[DEBUG] Wordlists loaded and verified:\n"
            "  • First names:    9000 words\n"
            "  • Last names:     9000 words\n"
            "  • Fingerprint:    2048 words\n");
}

// Six threads load together; odd threads then force re-verification and even ones read the status.
// Completion rules out a deadlock, and the unchanged size of 2048 shows the list was loaded once.
TEST(WordlistRuntime, ConcurrentCallersShareOneLoadAndDoNotDeadlock) {
  Fixture f;
  f.now += 2h;  // every integrity check below finds a re-verification due
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      if (!f.rt.EnsureWordlistLoaded()) ++failures;
      for (int i = 0; i < 5; ++i) {
        bool ok = t % 2 ? f.rt.VerifyWordlistIntegrity().has_value() : f.rt.GetWordlistIntegrity().ok;
        if (!ok) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(f.rt.CoreWordlist.size(), 2048u);
}

TEST(IsValidWord, LowerCasesButDoesNotTrim) {
  struct Case {
    std::string word;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"abandon", true},   {"Abandon", true},      {"ZOO", true},        {"oLiVe", true},
      {" abandon", false}, {"abandon\n", false},   {"", false},          {"abandons", false},
      {"Ölive", false},    {"\xff\xfe", false},    {"ＺＯＯ", false},
      {"\u212Aey", true},  // KELVIN SIGN lower-cases to an ASCII k
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidWord(c.word), c.valid) << util::Quote(c.word);
}

TEST(ProcessRuntime, LoadsFromTheEmbeddedLists) {
  ASSERT_TRUE(EnsureWordlistLoaded());
  // The process-wide runtime copies the embedded fingerprint list unchanged.
  EXPECT_EQ(CoreWordlist, wordlists::FingerprintWords);
  EXPECT_EQ(WordIndex.size(), 2048u);
  EXPECT_FALSE(WordlistLoadError);

  auto words = getBIP39Wordlist();
  ASSERT_TRUE(words) << words.error().Message();
  ASSERT_EQ(words->words, wordlists::FingerprintWords);
  ASSERT_EQ(words->index.size(), 2048u);
  // Every word maps back to its own position, so the index and the list agree.
  for (std::size_t i = 0; i < words->words.size(); ++i) ASSERT_EQ(words->index.at(words->words[i]), int(i));
}

TEST(ProcessRuntime, InjectedClockDrivesTheStatus) {
  ASSERT_TRUE(EnsureWordlistLoaded());
  auto now = LastIntegrityCheck + 10min;
  // now is captured by reference, so moving it moves the runtime's clock.
  Runtime.SetClock([&] { return now; });
  EXPECT_EQ(GetWordlistIntegrity().status, "verified");
  now += 2h;
  EXPECT_EQ(GetWordlistIntegrity().status, "needs_verification");
  ASSERT_TRUE(VerifyWordlistIntegrity());
  EXPECT_EQ(LastIntegrityCheck, now);
  EXPECT_EQ(GetWordlistIntegrity().status, "verified");
  // Restores the real clock so that later tests see real time.
  Runtime.SetClock(IntegrityClock::now);
}

}  // namespace
}  // namespace qva77::core
