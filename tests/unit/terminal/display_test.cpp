/*
 * Tests the terminal output layer: the fixed banner and usage texts, colour switching, escape
 * stripping, screen clearing, and line and password input. The helpers swap descriptor 0 or 1 with
 * dup and dup2, so output lands in a temporary file and input comes from a pipe or a
 * pseudo-terminal. ColourState saves AnsiEnabled, AltScreenEnabled and core::GenerationMode before
 * each fixture test and restores them afterwards, because the tests change them. PtyStdin adds a
 * pty as standard input so that changes to echo can be observed.
 */
#include "internal/qva77/terminal/display.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "internal/qva77/core/settings.hpp"

namespace qva77::terminal {
namespace {

// These 256-colour foreground escapes and the reset build the expected output byte for byte.
const std::string P = "\x1b[38;5;141m";  // purple
const std::string R = "\x1b[38;5;196m";  // red
const std::string C = "\x1b[38;5;51m";   // cyan
const std::string O = "\x1b[38;5;208m";  // orange
const std::string G = "\x1b[38;5;46m";   // green
const std::string Y = "\x1b[38;5;226m";  // yellow
const std::string Z = "\x1b[0m";         // reset
// This is the 69-character rule line that frames the banner.
const std::string Rule(69, '=');

// Redirects file descriptor fd (1 or 0) for the life of the object.
class Redirect {
 public:
  // saved_ holds a duplicate of the original descriptor so the destructor can put it back. Stdout
  // is flushed first so that text buffered before the swap goes to the old target.
  Redirect(int fd, int replacement) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(stdout);
    ::dup2(replacement, fd);
  }
  ~Redirect() {
    // The flush must come before restoring. Otherwise stdio data written by the body could reach
    // the real stdout after the swap back.
    std::fflush(stdout);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  // fd_ is the descriptor being replaced. saved_ is its duplicate, closed once the original is
  // restored.
  int fd_, saved_;
};

// Captures what a piece of code writes to standard output.
template <class F>
std::string CaptureStdout(F&& body) {
  // The body's output collects in the temporary file. It is read back only after the Redirect
  // scope has ended, and so after the final flush.
  std::FILE* tmp = std::tmpfile();
  {
    Redirect r(1, ::fileno(tmp));
    body();
  }
  std::string out;
  std::rewind(tmp);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

// Feeds text to standard input through a pipe while body runs.
template <class F>
void WithStdin(const std::string& text, F&& body) {
  // The whole text is written and the write end closed before the body runs. A reader therefore
  // sees the text followed by end of file instead of waiting for more.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(p[1]);
  {
    // Descriptor 0 points at the pipe only while the body runs. The read end is closed after the
    // original stdin is back.
    Redirect r(0, p[0]);
    body();
  }
  ::close(p[0]);
}

// This fixture is for tests that change the global colour flags or the generation mode. TearDown
// undoes whatever each test sets.
class ColourState : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAnsi_ = AnsiEnabled;
    savedAlt_ = AltScreenEnabled;
    savedMode_ = core::GenerationMode;
  }
  void TearDown() override {
    AnsiEnabled = savedAnsi_;
    AltScreenEnabled = savedAlt_;
    core::GenerationMode = savedMode_;
  }
  // Both flags are switched together, as Init leaves them together in the test below.
  void SetAnsi(bool on) {
    AnsiEnabled = on;
    AltScreenEnabled = on;
  }

 private:
  bool savedAnsi_ = false, savedAlt_ = false;
  std::string savedMode_;
};

// The rows set out the expected rules. ESC starts a sequence that runs to the next ASCII letter,
// and an unterminated sequence drops the rest of the string. In the OSC row, ESC ] 0 ; t is
// removed, so "itle", BEL and y stay, and ESC z goes as a sequence ending at z. An invalid byte
// becomes the UTF-8 encoding of U+FFFD.
TEST(StripAnsi, RemovesSequencesAndKeepsText) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"\x1b[38;5;196mword", "word"},
      {"a\x1b[0mb\x1b[?25hc", "abc"},
      {"\x1b[2J\x1b[Hé✅", "é✅"},
      {"keep\x1b[38;5;1", "keep"},          // never ended: the rest is gone
      {"x\x1b]0;title\x07y\x1bz", "xitle\x07y"},  // the first ASCII letter ends it, whatever came before
      {"\x1b\x1b[1mA", "A"},                // ESC inside a sequence is dropped, 'm' ends it
      {"bad\xff" "byte", "bad\xEF\xBF\xBD" "byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripANSI(c.in), c.want) << c.in;
}

// Colours need both a terminal and a TERM value that is set and is not "dumb". A null pointer
// counts as unset.
TEST(DetectAnsi, NeedsTerminalAndUsefulTerm) {
  EXPECT_TRUE(DetectAnsi(true, "xterm-256color"));
  EXPECT_FALSE(DetectAnsi(true, "dumb"));
  EXPECT_FALSE(DetectAnsi(true, ""));
  EXPECT_FALSE(DetectAnsi(true, nullptr));
  EXPECT_FALSE(DetectAnsi(false, "xterm-256color"));
}

// Inside CaptureStdout, stdout is a temporary file. Init must therefore clear both flags, even
// though TERM names a colour terminal and the flags started on.
TEST_F(ColourState, InitTurnsColoursOffWhenStdoutIsAFile) {
  SetAnsi(true);
  ::setenv("TERM", "xterm-256color", 1);
  CaptureStdout([] { Init(); });
  EXPECT_FALSE(AnsiEnabled);
  EXPECT_FALSE(AltScreenEnabled);
}

// Builds the expected banner. Colour around the frame and the notice appears only when ansi is
// true, but the mode badge and its reset are included in both cases.
std::string ExpectedBanner(bool ansi, bool qva) {
  std::string s;
  if (ansi) s += P;
  s += Rule + "\n";
  s += "           KIVO Mnemonic System v2.0.0 " + (qva ? C + "[QVA-77]" : O + "[BIP-39]") + Z +
       "              \n";
  s += Rule + "\n";
  if (ansi) s += R;
  s += " \u26a0\ufe0f SECURITY NOTICE:\n"
       "   \u2022 Close terminal after use to clear scrollback\n"
       "   \u2022 Do not run in terminal multiplexers (tmux, screen)\n"
       "   \u2022 Mnemonic is NEVER stored on disk\n"
       "   \u2022 Words are confirmed in batches of 3\n"
       "   \u2022 18-second timeout per batch (auto-exit if idle)\n"
       "   \u2022 Terminal state reset on Ctrl+C\n";
  s += qva ? "   \u2022 Mode: QVA-77 (9-99 words, Argon2id 256MB)\n" : "   \u2022 Mode: BIP-39 (12/24 words, PBKDF2)\n";
  s += "   \u2022 Identity Index: 001-999 per Master Secret\n"
       "   \u2022 Web QR code available in browser interface\n"
       "   \u2022 Reverse proxy support: --trust-proxy\n";
  if (ansi) s += P;
  s += Rule + "\n";
  if (ansi) s += Z;
  s += "\n";
  return s;
}

// Builds the expected usage text. h wraps the headings in colour only when ansi is set, while the
// mode badge, the word-count labels and the identity labels carry colour codes either way.
std::string ExpectedUsage(bool ansi, bool qva) {
  auto h = [&](const std::string& text, const std::string& colour) { return ansi ? colour + text + Z : text; };
  std::string s = "\n";
  s += h("Usage:", C) + "\n";
  s += "  qva77 [--mode <qva77|bip39>] [--identity user <001-999>] [--identity device <1000-9999999>] "
       "[--words <count>] [--passphrase <phrase>] [--debug] [--stretch <factor>] [--web] [--trust-proxy] "
       "[--external-url <url>] [--listen <addr>] <command>\n";
  s += "\n";
  s += h("Current Mode:", C) + "  " + (qva ? C + "[QVA-77]" : O + "[BIP-39]") + Z + "\n";
  s += "\n";
  s += h("Commands:", C) + "\n";
  s += "  generate    Generate Identity (9w) + Wallet (27w/24w)\n"
       "  wallet      Generate wallet mnemonic only\n"
       "  identity    Show KIVO ID info\n"
       "  verify      Verify mnemonic is valid\n"
       "  validate    Run statistical validation tests\n"
       "  help        Show this help message\n";
  s += "\n";
  s += h("Options:", C) + "\n";
  s += "  --mode              Generation mode: qva77 (default) or bip39\n"
       "  --identity user     User identity index: 001-999 (default: 001)\n"
       "  --identity device   Device identity index: 0001000-9999999 (default: 0001000)\n"
       "  --words             Word count for wallet\n"
       "  --passphrase        Optional passphrase\n"
       "  --stretch           Extra stretching factor for QVA-77\n"
       "  --debug             Enable debug output\n"
       "  --web internal      Start web server listening on localhost\n"
       "  --web external      Start web server listening on all interfaces (0.0.0.0)\n"
       "  --trust-proxy       Trust reverse proxy headers\n"
       "  --external-url      External URL when behind reverse proxy (e.g., https://qva.example.com)\n"
       "  --listen            Custom listen address (overrides --web mode)\n"
       "  --dev               Development mode - serve frontend from disk\n";
  s += "\n";
  s += h("Word Counts:", C) + "\n";
  s += "  " + C + "User Identity:" + Z + "    9 words (fixed)\n";
  s += "  " + C + "Device Identity:" + Z + "  9 words (fixed)\n";
  s += "  " + C + "QVA-77 Wallet:" + Z + "     27 words (default)\n";
  s += "  " + O + "BIP-39 Wallet:" + Z + "     24 words (default)\n";
  s += "\n";
  s += h("Identity Formats:", C) + "\n";
  s += "  " + G + "Users (1-999):" + Z + "        firstname.lastname:word1-word2-word3.kivo\n";
  s += "  " + Y + "Devices (1000-9999999):" + Z + "  word1-word2.word3-word4.kivo\n";
  s += "\n";
  s += h("Examples:", G) + "\n";
  s += "  qva77 generate\n"
       "  qva77 --mode bip39 generate\n"
       "  qva77 --identity user 002 generate\n"
       "  qva77 --identity device 1000 generate\n"
       "  qva77 wallet\n"
       "  qva77 verify\n"
       "  qva77 --web external --external-url https://qva.example.com\n";
  s += "\n";
  return s;
}

// The pure text builders are checked for all four combinations of colour and mode, independent of
// the global flags.
TEST(FixedTexts, BannerAndUsageByteForByte) {
  for (bool ansi : {true, false}) {
    for (bool qva : {true, false}) {
      std::string mode = qva ? "qva77" : "bip39";
      EXPECT_EQ(BannerText(ansi, mode), ExpectedBanner(ansi, qva)) << "ansi=" << ansi << " mode=" << mode;
      EXPECT_EQ(UsageText(ansi, mode), ExpectedUsage(ansi, qva)) << "ansi=" << ansi << " mode=" << mode;
    }
  }
}

// PrintBanner and PrintUsage take their inputs from the globals. With colours off and bip39 they
// must match the uncoloured BIP-39 texts, which still contain the badge colour. With colours on
// and qva77 the banner must be the coloured QVA-77 one.
TEST_F(ColourState, PrintBannerAndUsageKeepTheirSequencesWithColoursOff) {
  SetAnsi(false);
  core::GenerationMode = "bip39";
  EXPECT_EQ(CaptureStdout([] { PrintBanner(); }), ExpectedBanner(false, false));
  EXPECT_EQ(CaptureStdout([] { PrintUsage(); }), ExpectedUsage(false, false));
  SetAnsi(true);
  core::GenerationMode = "qva77";
  EXPECT_EQ(CaptureStdout([] { PrintBanner(); }), ExpectedBanner(true, true));
}

// With colours off, PrintColored adds no colour but passes through an escape that is already in
// its text. WriteString strips escapes, ClearScreen prints 50 newlines, and Reset prints nothing.
TEST_F(ColourState, OutputPrimitivesInBothColourStates) {
  SetAnsi(false);
  EXPECT_EQ(CaptureStdout([] { PrintColored("hi", ColorRed); }), "hi");
  EXPECT_EQ(CaptureStdout([] { PrintColored("\x1b[1mkept", ColorRed); }), "\x1b[1mkept");
  EXPECT_EQ(CaptureStdout([] { WriteString(R + "plain" + Z); }), "plain");
  EXPECT_EQ(CaptureStdout([] { ClearScreen(); }), std::string(50, '\n'));
  EXPECT_EQ(CaptureStdout([] { Reset(); }), "");
  EXPECT_EQ(CaptureStdout([] { CleanupScreen(); }), std::string(50, '\n') + "✅ Screen cleared - memory zeroed\n");

  // With colours on, ClearScreen erases and homes the screen. Reset emits the attribute reset,
  // cursor-show, autowrap and line-clear sequences. CleanupScreen leaves the alternate screen,
  // shows the cursor, repeats Reset's output and then prints the green confirmation.
  SetAnsi(true);
  EXPECT_EQ(CaptureStdout([] { PrintColored("hi", ColorRed); }), R + "hi" + Z);
  EXPECT_EQ(CaptureStdout([] { WriteString(R + "x" + Z); }), R + "x" + Z);
  EXPECT_EQ(CaptureStdout([] { ClearScreen(); }), "\x1b[2J\x1b[H");
  EXPECT_EQ(CaptureStdout([] { Reset(); }), "\x1b[0m\x1b[?25h\x1b[?7h\r\x1b[K");
  EXPECT_EQ(CaptureStdout([] { CleanupScreen(); }),
            "\x1b[?1049l\x1b[?25h" "\x1b[0m\x1b[?25h\x1b[?7h\r\x1b[K" + G + "✅ Screen cleared - memory zeroed\n" + Z);
}

// Only the exact lower-case "qva77" selects cyan and the QVA-77 badge. "QVA77", "bip39" and the
// empty string all fall back to orange and BIP-39.
TEST(ModeHelpers, ColourAndBadge) {
  EXPECT_EQ(GetModeColor("qva77"), ColorCyan);
  EXPECT_EQ(GetModeBadge("qva77"), "[QVA-77]");
  for (std::string_view other : {"bip39", "QVA77", ""}) {
    EXPECT_EQ(GetModeColor(other), ColorOrange) << other;
    EXPECT_EQ(GetModeBadge(other), "[BIP-39]") << other;
  }
}

// ZeroSecret must overwrite the existing buffer in place: the data pointer and the length stay the
// same and every byte becomes zero. A SecretString is cleared the same way, and an empty string
// stays empty.
TEST(ZeroSecretTest, OverwritesInPlace) {
  std::string s = "hunter22";
  const char* where = s.data();
  ZeroSecret(s);
  EXPECT_EQ(s.data(), where);
  EXPECT_EQ(s, std::string(8, '\0'));
  util::SecretString secret("correct horse");
  ZeroSecret(secret);
  EXPECT_EQ(secret.str(), std::string(13, '\0'));
  std::string empty;
  ZeroSecret(empty);
  EXPECT_TRUE(empty.empty());
}

// Each case runs ReadLine against a pipe holding the input. It is expected to return only the
// first line, trimmed of ASCII and Unicode blanks at both ends and put in NFKD form.
TEST(ReadLineTest, TrimsAndDecomposes) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"  hello world \t\n", "hello world"},
      {"caf\u00e9\n", "cafe\u0301"},     // composed é comes back decomposed
      {"\ufb01x\n", "fix"},              // compatibility ligature
      {"\u00a0pad\u3000\n", "pad"},      // Unicode blanks count as white space
      {"no line end", "no line end"},
      {"first\nsecond\n", "first"},      // stops at the first line
  };
  for (const auto& c : cases) {
    std::string got;
    WithStdin(c.input, [&] { got = ReadLine(); });
    EXPECT_EQ(got, c.want) << c.input;
  }
}

// When stdin is a pipe, ReadPassword reads visibly, still trims and decomposes, and prints only a
// newline. ReadHiddenLine returns no value at all on a non-terminal.
TEST_F(ColourState, ReadPasswordFallsBackToVisibleReadWithoutTerminal) {
  SetAnsi(false);
  std::string got;
  std::string out = CaptureStdout([&] { WithStdin("  se\u0301cret  \n", [&] { got = ReadPassword().str(); }); });
  EXPECT_EQ(got, "se\u0301cret");
  EXPECT_EQ(out, "\n");
  WithStdin("x\n", [&] { EXPECT_FALSE(ReadHiddenLine().has_value()); });
}

// Standard input on a pseudo-terminal, so the hidden read really switches echo.
class PtyStdin : public ColourState {
 protected:
  // The pty slave becomes descriptor 0, with the original kept for TearDown. The master end acts
  // as the keyboard and collects the echo.
  void SetUp() override {
    ColourState::SetUp();
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_ = ::dup(0);
    ::dup2(slave_, 0);
  }
  // TearDown restores stdin, closes the duplicate and both pty ends, and then lets the base class
  // restore the globals.
  void TearDown() override {
    ::dup2(saved_, 0);
    ::close(saved_);
    ::close(slave_);
    ::close(master_);
    ColourState::TearDown();
  }
  // Everything the terminal echoed so far.
  std::string Echoed() {
    std::string out;
    // The master is non-blocking only while draining, so the loop stops when no echoed bytes
    // remain instead of waiting. The old flags are put back afterwards.
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::fcntl(master_, F_SETFL, flags);
    return out;
  }
  // These descriptors stay -1 until SetUp opens the pty.
  int master_ = -1, slave_ = -1, saved_ = -1;
};

// The reader thread blocks in ReadPassword. Meanwhile the main thread polls the slave's termios up
// to 500 times at 2 ms intervals, about one second in all, until ECHO is cleared.
TEST_F(PtyStdin, ReadPasswordHidesInputKeepsBlanksAndRestoresEcho) {
  SetAnsi(false);
  std::string got;
  std::string out = CaptureStdout([&] {
    std::thread reader([&] { got = ReadPassword().str(); });
    // Type only once echo is off, as a person would after the prompt.
    struct termios now;
    for (int i = 0; i < 500; ++i) {
      ASSERT_EQ(::tcgetattr(slave_, &now), 0);
      if (!(now.c_lflag & ECHO)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The line ends with a carriage return, as a terminal sends it. Unlike ReadLine and the pipe
    // fallback, the expected result keeps the leading and trailing spaces, but é is still
    // decomposed.
    const std::string typed = " caf\u00e9 secret \r";
    ASSERT_EQ(::write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    reader.join();
  });
  EXPECT_EQ(got, " cafe\u0301 secret ");
  EXPECT_EQ(out, "\n");
  // No part of the typed word may appear in the echo. ECHO must be on again once ReadPassword has
  // returned.
  EXPECT_EQ(Echoed().find("secret"), std::string::npos);
  struct termios after;
  ASSERT_EQ(::tcgetattr(0, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

// SaveState records the terminal modes, and then echo and canonical mode are turned off by hand.
// Reset is expected to bring both back; CaptureStdout swallows its output.
TEST_F(PtyStdin, SavedStateComesBackOnReset) {
  SetAnsi(false);
  SaveState();
  struct termios changed;
  ASSERT_EQ(::tcgetattr(0, &changed), 0);
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  ASSERT_EQ(::tcsetattr(0, TCSANOW, &changed), 0);
  CaptureStdout([] { Reset(); });
  struct termios after;
  ASSERT_EQ(::tcgetattr(0, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
}

}  // namespace
}  // namespace qva77::terminal
