/*
 * Shows a mnemonic on the terminal in batches of three words, each batch on a freshly cleared
 * screen as a grid where earlier words are covered by solid blocks, the current three are readable
 * and later ones are shaded. DisplayMnemonicInteractive splits the text into SecretString words
 * and calls showBatch for each batch in order. showBatch draws the screen and then runs one
 * WaitPhase, whose reader thread waits for Enter while a countdown thread prints the remaining
 * seconds. The phase's mutex, condition variable and cancel pipe are shared only by its own two
 * threads and Wait. A timeout on any batch but the last stops the loop, and CleanupScreen runs
 * either way.
 */
#include "internal/qva77/terminal/mnemonic_display.hpp"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/qva77/terminal/display.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::terminal {
namespace {

constexpr std::string_view kEnterAltScreen = "\033[?1049h";
constexpr std::string_view kHideCursor = "\033[?25l";
constexpr std::string_view kShowCursor = "\033[?25h";
constexpr std::string_view kAttrReset = "\033[0m";

constexpr auto kTitleFormat = "🔐 YOUR MNEMONIC ({} WORDS) {}{}{} - Batch {}/{}";
constexpr std::string_view kRuleChar = "═";
constexpr int kRuleWidth = 69;
constexpr std::string_view kConfirmedCell = "█";
constexpr std::string_view kHiddenCell = "░";
constexpr int kCellWidth = 15;
constexpr auto kCellAnsiFormat = "{}{:>3}.{} {}{}{}  ";
constexpr auto kCellPlainFormat = "{:>3}. {}  ";

constexpr int kWordsPerBatch = 3;
constexpr auto kNextPromptFormat = "👉 Press ENTER for next {} words";
constexpr std::string_view kFinalPrompt = "⚠️  Final batch - Press ENTER to clear and exit";
constexpr auto kCountdownFormat = "\r   {}⏱  Auto-exit in {} seconds if idle...{}    ";
constexpr auto kFinalCountdownFormat =
    "\r   {}⏱  Auto-exit in {} seconds... (Enter to exit now){}    ";
constexpr int kCountdownStart = 18;
constexpr std::string_view kReaderPrompt = " >  ";
constexpr std::string_view kAutoExit = "\n⏱  Auto-exit for security";
constexpr int kClearWidth = 140;

void lineEnd() { WriteString("\n"); }

std::string repeat(std::string_view unit, int count) {
  std::string out;
  out.reserve(unit.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// Left-aligns to kCellWidth characters (not bytes), never cutting.
std::string padCell(std::string_view content) {
  std::size_t chars = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "░" repeated 15 times
  // is 45 bytes but 15 characters and gets no padding; content of 15 or more characters comes back
  // unchanged.
  for (unsigned char c : content) chars += (c & 0xC0) != 0x80;
  std::string out(content);
  if (chars < kCellWidth) out.append(kCellWidth - chars, ' ');
  return out;
}

// Splits on runs of white space as std::isspace sees it and drops empty pieces, so "  a  b " gives
// two words and empty or all-space text gives none; each word is copied into its own wiping
// buffer.
std::vector<util::SecretString> splitWords(std::string_view text) {
  std::vector<util::SecretString> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// One waiting phase. Every phase owns its signals, so nothing left over from an
// earlier phase can confirm a later batch.
class WaitPhase {
 public:
  // Only a view of the countdown format is kept, so it must outlive the phase. When the cancel
  // pipe can't be created both ends stay -1: the reader then polls only the input and stop()
  // writes nothing.
  WaitPhase(int input_fd, std::chrono::milliseconds tick, std::string_view countdown_format)
      : input_fd_(input_fd), tick_(tick), countdown_format_(countdown_format) {
    if (::pipe(cancel_) != 0) cancel_[0] = cancel_[1] = -1;
  }
  WaitPhase(const WaitPhase&) = delete;
  WaitPhase& operator=(const WaitPhase&) = delete;
  // Runs stop() and joins both threads before the pipe ends are closed, so no thread is left
  // polling a closed descriptor.
  ~WaitPhase() {
    stop();
    if (reader_.joinable()) reader_.join();
    if (countdown_.joinable()) countdown_.join();
    for (int fd : cancel_)
      if (fd >= 0) ::close(fd);
  }

  // Starts reader and countdown; true when Enter came before the deadline.
  bool Wait(std::chrono::steady_clock::time_point deadline) {
    // Both threads start only here, so Wait may run at most once per phase; assigning to a
    // std::thread that is still joinable would terminate the program.
    reader_ = std::thread([this] { readLine(); });
    countdown_ = std::thread([this] { countDown(); });
    std::unique_lock lock(mu_);
    // wait_until returns the predicate's value, so entered is true exactly when the reader set
    // entered_ before the deadline, whatever woke the wait.
    bool entered = cv_.wait_until(lock, deadline, [this] { return entered_; });
    lock.unlock();
    stop();
    // The countdown checks "stop" before every write, so once it is joined no
    // countdown line can land after the clearing line.
    if (countdown_.joinable()) countdown_.join();
    if (reader_.joinable()) reader_.join();
    return entered;
  }

 private:
  // Only the first call sets stopped_, wakes the waiters and writes one byte to the cancel pipe to
  // wake the reader's poll; later calls return at once.
  void stop() {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
    }
    cv_.notify_all();
    if (cancel_[1] >= 0) {
      char b = 1;
      [[maybe_unused]] ssize_t n = ::write(cancel_[1], &b, 1);
    }
  }

  // Polls the input and the cancel pipe with no timeout and reads one byte at a time, so nothing
  // past the line end is consumed; EINTR from poll or read retries.
  void readLine() {
    if (AnsiEnabled) WriteString(kShowCursor);
    WriteString(kReaderPrompt);
    for (;;) {
      pollfd fds[2] = {{input_fd_, POLLIN, 0}, {cancel_[0], POLLIN, 0}};
      int r = ::poll(fds, cancel_[0] >= 0 ? 2 : 1, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A timed-out phase must not swallow input meant for whatever reads next.
      if (fds[1].revents != 0) return;
      char c = 0;
      ssize_t n = ::read(input_fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;  // end of input counts as Enter
    }
    {
      std::lock_guard lock(mu_);
      entered_ = true;
    }
    cv_.notify_all();
  }

  void countDown() {
    std::unique_lock lock(mu_);
    // Counts from 18 down to 1, reading stopped_ under the lock before each line is written.
    for (int counter = kCountdownStart; counter > 0 && !stopped_; --counter) {
      lock.unlock();
      // The colour sequence stays in the countdown even with colours off.
      WriteRaw(fmt::format(fmt::runtime(countdown_format_), ColorYellow, counter, kAttrReset));
      lock.lock();
      // Sleeps one tick unless stop() wakes it; with the default 18000 ms timeout a tick is 1000
      // ms, so the number falls once a second.
      if (cv_.wait_for(lock, tick_, [this] { return stopped_; })) return;
    }
  }

  int input_fd_;
  std::chrono::milliseconds tick_;
  std::string_view countdown_format_;
  int cancel_[2] = {-1, -1};
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool stopped_ = false;
  std::thread reader_;
  std::thread countdown_;
};

// A carriage return, 140 spaces and another carriage return blank the countdown line before the
// newline is written.
void writeClearingLine() {
  std::string line = "\r";
  line.append(kClearWidth, ' ');
  line += "\r";
  WriteString(line);
  lineEnd();
}

void writeAutoExit() {
  WriteString(kAutoExit);
  lineEnd();
}

// Draws every row for the zero-based batch: earlier words as green blocks, the batch's own words
// in white, later words as gray shading. For 12 words at batch 1, numbers 1 to 3 are blocks, 4 to
// 6 are readable and 7 to 12 are shaded. Rows and cells are SecretStrings, so the readable words
// are wiped when they are cleared or go out of scope.
void writeGrid(const std::vector<util::SecretString>& words, std::size_t batch, std::size_t batches) {
  const std::string confirmed = repeat(kConfirmedCell, kCellWidth);
  const std::string hidden = repeat(kHiddenCell, kCellWidth);
  util::SecretString row;
  for (std::size_t r = 0; r < batches; ++r) {
    row.clear();
    for (std::size_t col = 0; col < kWordsPerBatch; ++col) {
      std::size_t w = kWordsPerBatch * r + col;
      // The last row may be short: 13 words give a fifth row holding only word 13.
      if (w >= words.size()) continue;
      std::string_view content, colour;
      if (w < kWordsPerBatch * batch) {
        content = confirmed, colour = ColorGreen;
      } else if (w < kWordsPerBatch * (batch + 1)) {
        content = words[w].view(), colour = ColorWhite;
      } else {
        content = hidden, colour = ColorGray;
      }
      util::SecretString cell(padCell(content));
      if (AnsiEnabled) {
        fmt::format_to(std::back_inserter(row.mutable_str()), kCellAnsiFormat, ColorYellow, w + 1,
                       kAttrReset, colour, cell.view(), kAttrReset);
      } else {
        fmt::format_to(std::back_inserter(row.mutable_str()), kCellPlainFormat, w + 1, cell.view());
      }
    }
    row.mutable_str() += "\n";
    WriteString(row.view());
  }
}

// Shows batch `batch`; false when it timed out on a middle batch, which ends
// the display at once.
bool showBatch(const std::vector<util::SecretString>& words, std::size_t batch, std::size_t batches,
               std::string_view mode, const MnemonicDisplayOptions& options) {
  const bool last = batch + 1 == batches;
  const std::string rule = repeat(kRuleChar, kRuleWidth);

  ClearScreen();
  lineEnd();
  PrintColored(fmt::format(kTitleFormat, words.size(), GetModeColor(mode), GetModeBadge(mode),
                           kAttrReset, batch + 1, batches),
               ColorCyan);
  lineEnd();
  PrintColored(rule, ColorPurple);
  lineEnd();
  writeGrid(words, batch, batches);
  lineEnd();
  PrintColored(rule, ColorPurple);
  lineEnd();
  lineEnd();

  // The deadline is taken before the prompt is written and the phase threads start, so that time
  // counts against the timeout.
  const auto deadline = std::chrono::steady_clock::now() + options.batch_timeout;
  if (last) {
    PrintColored(kFinalPrompt, ColorYellow);
  } else {
    PrintColored(fmt::format(kNextPromptFormat, kWordsPerBatch), ColorYellow);
  }
  lineEnd();

  bool entered;
  {
    // The phase has its own block so its threads are joined and its pipe closed before the
    // clearing line is written.
    WaitPhase phase(options.input_fd, options.batch_timeout / kCountdownStart,
                    last ? kFinalCountdownFormat : kCountdownFormat);
    entered = phase.Wait(deadline);
  }
  writeClearingLine();
  // A timeout on the last batch still returns true after the auto-exit notice, since the display
  // ends there anyway.
  if (!entered) {
    writeAutoExit();
    if (!last) return false;
  }
  if (AnsiEnabled) WriteString(kHideCursor);
  return true;
}

}  // namespace

void DisplayMnemonicInteractive(std::string_view mnemonic, std::string_view mode) {
  DisplayMnemonicInteractive(mnemonic, mode, MnemonicDisplayOptions{});
}

void DisplayMnemonicInteractive(std::string_view mnemonic, std::string_view mode,
                                const MnemonicDisplayOptions& options) {
  std::vector<util::SecretString> words = splitWords(mnemonic);
  // Set before the alternate screen is entered, so an interrupt from here on knows the display
  // owns the screen.
  InteractiveDisplayActive = true;
  if (AltScreenEnabled) WriteString(kEnterAltScreen);
  ClearScreen();
  if (AnsiEnabled) WriteString(kHideCursor);

  // Rounds up: 12 words give 4 batches, 13 give 5, and empty text gives none, so the screen is
  // only set up and cleaned up.
  const std::size_t batches = (words.size() + kWordsPerBatch - 1) / kWordsPerBatch;
  for (std::size_t i = 0; i < batches; ++i) {
    if (!showBatch(words, i, batches, mode, options)) break;
  }
  CleanupScreen();
  InteractiveDisplayActive = false;
}

}  // namespace qva77::terminal
