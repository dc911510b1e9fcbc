/*
 * Drives DisplayMnemonicInteractive end to end, with stdout redirected to a temporary file and a
 * pipe given as its input descriptor. The captured text is then parsed: Screens splits it at each
 * batch title, and Cells pulls out the numbered cells. Tests use these to check which words each
 * screen reveals, along with the prompts, countdowns, colour handling and the
 * InteractiveDisplayActive flag. The fixture forces colours off unless a test turns them on, and
 * restores the globals afterwards. Type queues ENTER presses in the pipe, before or during a Show.
 */
#include "internal/qva77/terminal/mnemonic_display.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/qva77/terminal/display.hpp"

namespace qva77::terminal {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The 27 distinct words cover the largest case. Cell contents are compared with them by position.
const std::vector<std::string> kWords = {
    "abandon", "ability", "able",     "about",   "above",   "absent",  "absorb",
    "abstract", "absurd", "abuse",    "access",  "accident", "account", "accuse",
    "achieve", "acid",    "acoustic", "acquire", "across",  "act",     "action",
    "actor",   "actress", "actual",   "adapt",   "add",     "addict"};

// Joins the first n words with single spaces; for example, n = 3 gives "abandon ability able". n
// must not exceed kWords.size().
std::string firstWords(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + kWords[i];
  return out;
}

// Fifteen full blocks mark a confirmed cell, and fifteen light shades mark a cell not yet shown.
const std::string kBlocks = [] {
  std::string s;
  for (int i = 0; i < 15; ++i) s += "█";
  return s;
}();
const std::string kShade = [] {
  std::string s;
  for (int i = 0; i < 15; ++i) s += "░";
  return s;
}();

// Runs the display with standard output captured and a pipe as its input.
class MnemonicDisplayTest : public ::testing::Test {
 protected:
  // Stdout is flushed before descriptor 1 is pointed at the file, so text buffered earlier stays
  // out of the capture.
  void SetUp() override {
    saved_ansi_ = AnsiEnabled;
    saved_alt_ = AltScreenEnabled;
    AnsiEnabled = false;
    AltScreenEnabled = false;
    ASSERT_EQ(::pipe(input_), 0);
    capture_ = std::tmpfile();
    ASSERT_NE(capture_, nullptr);
    std::fflush(stdout);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(capture_), STDOUT_FILENO);
  }

  // restoreStdout does nothing if Output has already run. The flag is cleared so that a failed
  // test cannot leave it set.
  void TearDown() override {
    restoreStdout();
    ::close(input_[0]);
    ::close(input_[1]);
    std::fclose(capture_);
    AnsiEnabled = saved_ansi_;
    AltScreenEnabled = saved_alt_;
    InteractiveDisplayActive = false;
  }

  // The pipe buffers what is written, so keys can be queued before Show runs.
  void Type(std::string_view text) {
    ASSERT_EQ(::write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  void Show(std::string_view mnemonic, std::string_view mode = "qva77",
            std::chrono::milliseconds timeout = kBatchTimeout) {
    DisplayMnemonicInteractive(mnemonic, mode, {timeout, input_[0]});
  }

  // Restores stdout first, so everything is flushed into the file, and then reads the file from
  // the start. Nothing written after this call is captured.
  std::string Output() {
    restoreStdout();
    std::string out;
    std::rewind(capture_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, capture_)) > 0) out.append(buf, n);
    return out;
  }

  int input_[2] = {-1, -1};

 private:
  // saved_stdout_ set to -1 marks stdout as already restored, which makes a second call harmless.
  void restoreStdout() {
    if (saved_stdout_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
    saved_stdout_ = -1;
  }

  bool saved_ansi_ = false, saved_alt_ = false;
  std::FILE* capture_ = nullptr;
  int saved_stdout_ = -1;
};

// The output split into the screens that follow each batch title.
std::vector<std::string> Screens(const std::string& out) {
  // Each screen runs from one title to the next, or to the end of the output. Text before the
  // first title is ignored.
  std::vector<std::string> screens;
  std::size_t pos = out.find("🔐 YOUR MNEMONIC");
  while (pos != std::string::npos) {
    std::size_t next = out.find("🔐 YOUR MNEMONIC", pos + 1);
    screens.push_back(out.substr(pos, next == std::string::npos ? next : next - pos));
    pos = next;
  }
  return screens;
}

// The plain-text cells of one screen: number -> content.
std::map<int, std::string> Cells(const std::string& screen) {
  // The pattern matches up to two spaces, a number, a dot, a space and a run of non-space
  // characters. With colours off, "  4. about" gives 4 -> "about". A later match for the same
  // number overwrites an earlier one.
  static const std::regex cell(R"(( {0,2}\d+)\. (\S+) *)");
  std::map<int, std::string> cells;
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), cell); it != std::sregex_iterator();
       ++it) {
    cells[std::stoi((*it)[1])] = (*it)[2];
  }
  return cells;
}

// A word count and its expected number of batches of three, rounded up; 10 words give 4.
struct BatchCase {
  std::size_t words;
  std::size_t batches;
};

class BatchLayoutTest : public MnemonicDisplayTest,
                        public ::testing::WithParamInterface<BatchCase> {};

// Every screen shows confirmed words as blocks, the current batch in clear
// and later words as shading; only the last prompt is the final one.
TEST_P(BatchLayoutTest, EveryBatchRevealsOnlyItsOwnWords) {
  const auto [n, batches] = GetParam();
  // One newline is queued per batch, so every batch is confirmed at once and no timeout fires.
  Type(std::string(batches, '\n'));
  Show(firstWords(n));
  const std::string out = Output();

  const auto screens = Screens(out);
  ASSERT_EQ(screens.size(), batches);
  for (std::size_t i = 0; i < batches; ++i) {
    SCOPED_TRACE("batch " + std::to_string(i + 1));
    const std::string& screen = screens[i];
    // The header shows the badge in colour even though AnsiEnabled is false.
    EXPECT_THAT(screen, HasSubstr(fmt::format("({} WORDS) \033[38;5;51m[QVA-77]\033[0m - Batch {}/{}",
                                              n, i + 1, batches)));
    const auto cells = Cells(screen);
    ASSERT_EQ(cells.size(), n);
    for (std::size_t w = 0; w < n; ++w) {
      // For batch i (0-based), cells below 3i are blocks, cells 3i to 3i+2 show their words, and
      // the rest are shaded. With 10 words and i = 3, only cell 10 is in clear and cells 1 to 9
      // are blocks.
      const std::string& expected = w < 3 * i ? kBlocks : w < 3 * (i + 1) ? kWords[w] : kShade;
      EXPECT_EQ(cells.at(static_cast<int>(w + 1)), expected) << "cell " << w + 1;
    }
    const bool last = i + 1 == batches;
    EXPECT_EQ(screen.find("👉 Press ENTER for next 3 words") != std::string::npos, !last);
    EXPECT_EQ(screen.find("⚠️  Final batch - Press ENTER to clear and exit") != std::string::npos, last);
  }
  EXPECT_THAT(out, Not(HasSubstr("Auto-exit for security")));
  EXPECT_THAT(out, testing::EndsWith("✅ Screen cleared - memory zeroed\n"));
  EXPECT_FALSE(InteractiveDisplayActive);
}

// The cases cover exact multiples of three, a remainder (10 words, with a last batch of one) and a
// single word.
INSTANTIATE_TEST_SUITE_P(WordCounts, BatchLayoutTest,
                         ::testing::Values(BatchCase{9, 3}, BatchCase{10, 4}, BatchCase{24, 8},
                                           BatchCase{27, 9}, BatchCase{1, 1}));

// Each cell is a number right-aligned in three columns, a dot, a space, the content padded to 15
// characters and two spaces, with three cells per row. Cell 4 therefore starts a new line, and
// "about" is followed by 10 padding spaces and 2 separator spaces.
TEST_F(MnemonicDisplayTest, CellsAreNumberedAndPaddedToFifteenCharacters) {
  Type("\n\n");
  Show("abandon ability able about");
  const auto screens = Screens(Output());
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_THAT(screens[1], HasSubstr("  1. " + kBlocks + "    2. " + kBlocks + "    3. " + kBlocks +
                                    "  \n  4. about            \n"));
}

struct ColourCase {
  bool ansi;
  std::string mode;
  std::string badge;
};

class ColourTest : public MnemonicDisplayTest, public ::testing::WithParamInterface<ColourCase> {};

// AnsiEnabled controls the alternate screen, the hidden cursor and the cell colours, but the mode
// badge is coloured in every case. Any mode other than qva77 gets the BIP-39 badge.
TEST_P(ColourTest, SequencesFollowTheTerminalButTheModeLabelKeepsItsColour) {
  const ColourCase& c = GetParam();
  AnsiEnabled = c.ansi;
  AltScreenEnabled = c.ansi;
  Type("\n\n");
  Show("abandon ability able about", c.mode);
  const std::string out = Output();

  EXPECT_THAT(out, HasSubstr("(4 WORDS) " + c.badge + " - Batch 1/2"));
  const std::string cell = "\033[38;5;226m  4.\033[0m \033[38;5;15mabout          \033[0m  ";
  if (c.ansi) {
    // With colours on, the output must begin by entering the alternate screen, clearing it, homing
    // the cursor and hiding it. Later it must leave that screen and show the cursor again.
    EXPECT_TRUE(out.starts_with("\033[?1049h\033[2J\033[H\033[?25l")) << out.substr(0, 40);
    EXPECT_THAT(out, HasSubstr(cell));
    EXPECT_THAT(out, HasSubstr("\033[?1049l\033[?25h"));
  } else {
    EXPECT_THAT(out, Not(HasSubstr("\033[?1049h")));
    EXPECT_THAT(out, Not(HasSubstr("\033[?25l")));
    EXPECT_THAT(out, Not(HasSubstr("\033[38;5;226m  4.")));
    EXPECT_THAT(out, HasSubstr("  4. about            \n"));
    // No alternate screen: the screen is pushed away with 50 blank lines.
    EXPECT_TRUE(out.starts_with(std::string(51, '\n'))) << out.substr(0, 60);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ColourTest,
    ::testing::Values(ColourCase{false, "qva77", "\033[38;5;51m[QVA-77]\033[0m"},
                      ColourCase{true, "qva77", "\033[38;5;51m[QVA-77]\033[0m"},
                      ColourCase{false, "bip39", "\033[38;5;208m[BIP-39]\033[0m"},
                      ColourCase{true, "anything", "\033[38;5;208m[BIP-39]\033[0m"}));

// No input is queued, so the first batch waits out its 900 ms and the display ends. The run must
// take at least the timeout and less than 2 s more, print only one screen, and show none of words
// 4 to 9.
TEST_F(MnemonicDisplayTest, IdleMiddleBatchEndsTheDisplayWithoutLaterWords) {
  const auto timeout = 900ms;
  const auto start = std::chrono::steady_clock::now();
  Show(firstWords(9), "qva77", timeout);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string out = Output();

  EXPECT_GE(elapsed, timeout);
  EXPECT_LT(elapsed, timeout + 2s);
  EXPECT_EQ(Screens(out).size(), 1u);
  for (std::size_t w = 3; w < 9; ++w) EXPECT_THAT(out, Not(HasSubstr(kWords[w])));

  // The countdown runs 18 down to 1, colour kept although colours are off.
  std::size_t pos = 0;
  // Although the timeout is 900 ms, the countdown is expected to count 18 down to 1. Each search
  // starts after the previous line, which enforces the order.
  for (int s = 18; s >= 1; --s) {
    const std::string line =
        fmt::format("\r   \033[38;5;226m⏱  Auto-exit in {} seconds if idle...\033[0m    ", s);
    std::size_t at = out.find(line, pos);
    ASSERT_NE(at, std::string::npos) << "countdown " << s;
    pos = at + line.size();
  }
  EXPECT_THAT(out, Not(HasSubstr("Auto-exit in 0 seconds")));
  // After the countdown, a carriage return, 140 spaces, a carriage return and a line feed wipe the
  // countdown line before the auto-exit notice.
  std::string clearing = "\r";
  clearing.append(140, ' ');
  clearing += "\r\n";
  EXPECT_THAT(out.substr(pos), testing::StartsWith(clearing + "\n⏱  Auto-exit for security\n"));
  EXPECT_THAT(out, testing::EndsWith("✅ Screen cleared - memory zeroed\n"));
  EXPECT_FALSE(InteractiveDisplayActive);
}

// One ENTER confirms batch 1 of the 6 words. The final batch then times out after 180 ms, showing
// its own form of the countdown, and the display still ends with the normal cleanup.
TEST_F(MnemonicDisplayTest, IdleFinalBatchAutoExitsAndEndsNormally) {
  Type("\n");
  Show(firstWords(6), "qva77", 180ms);
  const std::string out = Output();

  ASSERT_EQ(Screens(out).size(), 2u);
  EXPECT_THAT(out, HasSubstr("⏱  Auto-exit in 18 seconds... (Enter to exit now)"));
  EXPECT_THAT(out, HasSubstr("\n⏱  Auto-exit for security\n"));
  EXPECT_THAT(out, testing::EndsWith("✅ Screen cleared - memory zeroed\n"));
  EXPECT_FALSE(InteractiveDisplayActive);
}

// A timed-out batch must neither consume input typed later nor let that input
// confirm more than the one batch it was meant for.
TEST_F(MnemonicDisplayTest, TimedOutReaderNeverConfirmsALaterBatch) {
  // The first Show times out on batch 1 with nothing queued. The newline typed afterwards must
  // reach the second Show and confirm only its batch 1. Batch 2 of the second display then times
  // out.
  Show(firstWords(6), "qva77", 180ms);
  Type("\n");
  Show("access accident account accuse achieve acid", "qva77", 180ms);
  const std::string out = Output();

  const auto screens = Screens(out);
  ASSERT_EQ(screens.size(), 3u);  // first display: 1 screen; second: both batches
  EXPECT_THAT(screens[2], HasSubstr("Batch 2/2"));
  EXPECT_THAT(screens[2], HasSubstr("achieve"));
  EXPECT_THAT(screens[2], HasSubstr("Auto-exit for security"));
}

TEST_F(MnemonicDisplayTest, FlagIsOnOnlyWhileTheDisplayRuns) {
  EXPECT_FALSE(InteractiveDisplayActive);
  // The display runs on another thread. The main thread polls every 5 ms, for up to 5 s, until the
  // flag turns on. It then sends the single ENTER that confirms the one batch of three words.
  std::thread display([&] { Show(firstWords(3)); });
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!InteractiveDisplayActive && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(InteractiveDisplayActive);
  Type("\n");
  display.join();
  EXPECT_FALSE(InteractiveDisplayActive);
  EXPECT_EQ(Screens(Output()).size(), 1u);
}

// An empty or all-blank mnemonic shows no screen and no prompt, but each call still runs the
// cleanup. The confirmation therefore appears twice, and the output ends with 50 newlines followed
// by it.
TEST_F(MnemonicDisplayTest, EmptyMnemonicCleansUpAtOnce) {
  Show("");
  Show("  \t\n ");
  const std::string out = Output();
  EXPECT_TRUE(Screens(out).empty());
  EXPECT_THAT(out, testing::EndsWith(std::string(50, '\n') + "✅ Screen cleared - memory zeroed\n"));
  const auto first = out.find("✅ Screen cleared");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("✅ Screen cleared", first + 1), std::string::npos);
  EXPECT_THAT(out, Not(HasSubstr(" >  ")));
  EXPECT_FALSE(InteractiveDisplayActive);
}

}  // namespace
}  // namespace qva77::terminal
