/*
 * Handles terminal output and input for the command screens. Init decides from the terminal and
 * TERM whether ANSI sequences and the alternate screen are used. Output then goes through
 * WriteRaw, which writes every byte straight to file descriptor 1, or through WriteString, which
 * removes escape sequences when ANSI is off. Input is read one byte at a time into secret buffers
 * that wipe their old storage on growth, then trimmed and NFKD-normalised. ReadHiddenLine turns
 * echo off for its duration through EchoOff. SaveState has to run at start-up for RestoreState and
 * Reset to have a mode to put back.
 */
#include "internal/qva77/terminal/display.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/qva77/crypto/unicode.hpp"

namespace qva77::terminal {

// Atomic so that another thread can read these flags without a data race.
std::atomic<bool> AnsiEnabled{false};
std::atomic<bool> AltScreenEnabled{false};
std::atomic<bool> InteractiveDisplayActive{false};

namespace {

constexpr std::string_view kScreenCleared = "✅ Screen cleared - memory zeroed\n";
// Resets attributes, shows the cursor, turns line wrap back on, returns to column 0 and erases the
// line.
constexpr std::string_view kResetSequence = "\033[0m\033[?25h\033[?7h\r\033[K";
constexpr std::string_view kClearSequence = "\033[2J\033[H";
constexpr std::string_view kLeaveAltScreen = "\033[?1049l\033[?25h";
// Without ANSI, fifty newlines push the old content out of view.
constexpr int kPlainClearLines = 50;
// stripANSI emits this for each byte that does not start a valid UTF-8 sequence.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The terminal mode captured by SaveState. Written once at start-up, before
// the interrupt task exists; read by it afterwards.
struct termios savedTerminalState;
std::atomic<bool> haveSavedState{false};

void writeAll(int fd, std::string_view text) {
  // stdio's buffer is flushed first, so earlier printf-style output appears before these direct
  // writes.
  std::fflush(stdout);
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EINTR drops the rest of the text without reporting
    // it.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Length of the valid UTF-8 sequence at the start of s, or 0 when the first
// byte does not begin one (overlong forms and surrogates are invalid).
std::size_t utf8SequenceLength(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len;
  char32_t cp;
  // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms; lead bytes
  // from 0xF5 up would go past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off at the end of s returns 0, so the caller treats its first byte as a single
  // invalid byte.
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // For example, E0 80 80 decodes to 0, below 0x800, and is rejected as overlong. ED A0 80 decodes
  // to 0xD800, a surrogate, and is rejected too.
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

// System error texts in the lower-case form the rest of the messages use.
std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // Only the first letter is lowered, so "No such file or directory" becomes "no such file or
  // directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Unicode white space as the trimming of typed input understands it.
std::size_t spaceLengthAt(std::string_view s) {
  static constexpr std::string_view kMultiByteSpaces[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
      "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  if (s.empty()) return 0;
  char c = s[0];
  // ASCII white space is one byte; the table holds the multi-byte code points in their UTF-8
  // spelling, and the returned length is that spelling's size.
  if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
  for (auto sp : kMultiByteSpaces)
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (std::size_t n = spaceLengthAt(s)) s.remove_prefix(n);
  // Walk forward to find the last non-space character: spaces can be multi-byte.
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    std::size_t n = spaceLengthAt(s.substr(i));
    if (n) { i += n; continue; }
    std::size_t len = utf8SequenceLength(s.substr(i));
    // An invalid byte advances by one and still counts as content, so it is never trimmed.
    i += len ? len : 1;
    end = i;
  }
  return s.substr(0, end);
}

// Appends one byte to a secret without leaving an unwiped copy behind when
// the buffer has to grow.
void appendSecretByte(util::SecretString& secret, char c) {
  std::string& s = secret.mutable_str();
  // A plain push_back could free the old allocation with the secret still in it. Instead, a new
  // buffer twice the capacity plus 64 is reserved, the content copied, the old string passed to
  // util::WipeString and then swapped out to be released.
  if (s.size() == s.capacity()) {
    std::string grown;
    grown.reserve(s.capacity() * 2 + 64);
    grown.append(s);
    util::WipeString(s);
    s.swap(grown);
  }
  s.push_back(c);
}

// Restores the terminal mode of standard input when it goes out of scope.
class EchoOff {
 public:
  explicit EchoOff(const struct termios& original) : original_(original) {
    struct termios hidden = original;
    // Echo is off, but canonical line input, signal keys such as Ctrl+C and the CR-to-NL mapping
    // stay on, so Enter arrives as '\n'.
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ICANON | ISIG;
    hidden.c_iflag |= ICRNL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  }
  // The destructor restores the original mode even when the read loop returns early on an error or
  // EOF.
  ~EchoOff() { ::tcsetattr(STDIN_FILENO, TCSANOW, &original_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct termios original_;
};

void zeroInPlace(std::string& s) {
  if (s.empty()) return;
  std::size_t size = s.size();
  // Bytes past size() may still hold an earlier, longer content.
  s.resize(s.capacity());
  util::Wipe(s.data(), s.size());
  s.resize(size);
}

}  // namespace

bool DetectAnsi(bool stdoutIsTerminal, const char* term) {
  // Piped output, or TERM unset, empty or "dumb", turns ANSI off.
  if (!stdoutIsTerminal || term == nullptr) return false;
  std::string_view t(term);
  return !t.empty() && t != "dumb";
}

void Init() {
  struct termios probe;
  bool isTerminal = ::tcgetattr(STDOUT_FILENO, &probe) == 0;
  bool on = DetectAnsi(isTerminal, std::getenv("TERM"));
  AnsiEnabled = on;
  // The alternate screen is used exactly when ANSI is.
  AltScreenEnabled = on;
}

std::string stripANSI(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSequence = false;
  while (!text.empty()) {
    std::size_t len = utf8SequenceLength(text);
    std::string_view ch = len ? text.substr(0, len) : kReplacementChar;
    text.remove_prefix(len ? len : 1);
    // An escape byte starts a sequence. Everything up to and including the next ASCII letter is
    // dropped, so "\033[31mred" becomes "red"; an escape with no letter after it drops the rest of
    // the text.
    if (ch == "\033") {
      inSequence = true;
    } else if (inSequence) {
      if (ch.size() == 1 && isAsciiLetter(ch[0])) inSequence = false;
    } else {
      out.append(ch);
    }
  }
  return out;
}

void WriteRaw(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void WriteString(std::string_view text) {
  if (AnsiEnabled) {
    WriteRaw(text);
  } else {
    WriteRaw(stripANSI(text));
  }
}

void PrintColored(std::string_view text, std::string_view color) {
  if (AnsiEnabled) {
    WriteRaw(fmt::format("{}{}{}", color, text, ColorReset));
  } else {
    // Without ANSI the text is written as given; any escape codes already inside it are not
    // stripped here.
    WriteRaw(text);
  }
}

void ClearScreen() {
  if (AnsiEnabled) {
    WriteString(kClearSequence);
  } else {
    WriteString(std::string(kPlainClearLines, '\n'));
  }
}

void CleanupScreen() {
  // Leaving the alternate screen brings back the screen as it was before; otherwise the visible
  // screen is cleared. In both cases Reset then restores the saved terminal mode before the
  // confirmation line.
  if (AltScreenEnabled) {
    WriteString(kLeaveAltScreen);
  } else {
    ClearScreen();
  }
  Reset();
  PrintColored(kScreenCleared, ColorGreen);
}

void Reset() {
  if (AnsiEnabled) WriteString(kResetSequence);
  RestoreState();
}

void SaveState() {
  // For non-terminal input haveSavedState stays false, so RestoreState later does nothing.
  if (!::isatty(STDIN_FILENO)) return;
  struct termios state;
  if (::tcgetattr(STDIN_FILENO, &state) != 0) return;
  // The mode is stored before the flag is set, so a reader that sees the flag finds the mode
  // already in place.
  savedTerminalState = state;
  haveSavedState = true;
}

void RestoreState() {
  if (!haveSavedState || !::isatty(STDIN_FILENO)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminalState);
}

std::string NormalizeNFKD(std::string_view text) { return crypto::Nfkd(text); }

std::string ReadLine() {
  util::SecretString raw;
  // Lines of up to 256 bytes never grow the buffer; longer ones grow through appendSecretByte.
  raw.mutable_str().reserve(256);
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of input or a read error ends the line with whatever has been read so far.
    if (n <= 0) break;
    appendSecretByte(raw, c);
    if (c == '\n') break;
  }
  // Trimmed first, then normalised. The result is a plain std::string, not a SecretString.
  return NormalizeNFKD(trimSpace(raw.view()));
}

util::Result<util::SecretString> ReadHiddenLine() {
  struct termios original;
  if (::tcgetattr(STDIN_FILENO, &original) != 0) {
    return util::Fail(errnoText(errno));
  }
  EchoOff echoOff(original);
  util::SecretString line;
  line.mutable_str().reserve(256);
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read error aborts the line. At end of input, typed text is returned, and an empty line
    // gives the error "EOF".
    if (n < 0) return util::Fail(errnoText(errno));
    if (n == 0) {
      if (line.empty()) return util::Fail("EOF");
      return line;
    }
    switch (c) {
      case '\b':
        // The last byte is zeroed before it is removed; a multi-byte character needs one backspace
        // per byte.
        if (!line.empty()) {
          std::string& s = line.mutable_str();
          s.back() = '\0';
          s.pop_back();
        }
        break;
      case '\n':
        return line;
      // A carriage return is ignored; with ICRNL set, Enter normally arrives as '\n' anyway.
      case '\r':
        break;
      default:
        appendSecretByte(line, c);
    }
  }
}

util::SecretString ReadPassword() {
  auto hidden = ReadHiddenLine();
  // Enter was not echoed, so this newline moves output past the prompt line.
  WriteRaw("\n");
  // If hidden reading fails, for example when standard input is not a terminal, the line is read
  // again through ReadLine with visible input.
  if (!hidden) return util::SecretString(ReadLine());
  util::SecretString normalized(NormalizeNFKD(hidden->view()));
  // After normalising, the start-up terminal mode is put back, in addition to the restore EchoOff
  // already did.
  RestoreState();
  return normalized;
}

void ZeroSecret(std::string& secret) { zeroInPlace(secret); }
void ZeroSecret(util::SecretString& secret) { zeroInPlace(secret.mutable_str()); }

std::string_view GetModeColor(std::string_view mode) {
  // Any mode other than "qva77" gets the BIP-39 colour, and the same holds for the badge below.
  return mode == "qva77" ? ColorCyan : ColorOrange;
}

std::string_view GetModeBadge(std::string_view mode) {
  return mode == "qva77" ? "[QVA-77]" : "[BIP-39]";
}

}  // namespace qva77::terminal
