#pragma once
// The terminal layer: colour-aware output to standard output, saving and
// restoring the terminal mode of standard input, visible and hidden line
// reads, screen clearing, and the two fixed texts (banner and usage).
//
// All output is written straight to file descriptor 1 (after flushing stdio),
// so text from the interrupt task and the main task never sits in a buffer.

#include <atomic>
#include <string>
#include <string_view>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::terminal {

inline constexpr std::string_view ColorRed = "\033[38;5;196m";
inline constexpr std::string_view ColorGreen = "\033[38;5;46m";
inline constexpr std::string_view ColorYellow = "\033[38;5;226m";
inline constexpr std::string_view ColorBlue = "\033[38;5;39m";
inline constexpr std::string_view ColorPurple = "\033[38;5;141m";
inline constexpr std::string_view ColorCyan = "\033[38;5;51m";
inline constexpr std::string_view ColorGray = "\033[38;5;244m";
inline constexpr std::string_view ColorWhite = "\033[38;5;15m";
inline constexpr std::string_view ColorOrange = "\033[38;5;208m";
inline constexpr std::string_view ColorReset = "\033[0m";

inline constexpr std::string_view AppName = "QVA-77";
inline constexpr std::string_view AppVersion = "2.0.0";
// The deployment address shown wherever the help texts give an example.
inline constexpr std::string_view ExampleExternalURL = "https://qva.example.com";

// Colours and escape sequences are written only while AnsiEnabled is on.
extern std::atomic<bool> AnsiEnabled;
// The interactive display uses the alternate screen only while this is on.
extern std::atomic<bool> AltScreenEnabled;
// On while the interactive mnemonic display owns the screen; the interrupt
// handler reads it to leave the alternate screen.
extern std::atomic<bool> InteractiveDisplayActive;

// Colour detection: on exactly when standard output is a terminal and TERM is
// neither empty nor "dumb". Turns AltScreenEnabled on with it.
void Init();
// The rule behind Init, for a given terminal answer and TERM value (nullptr = unset).
bool DetectAnsi(bool stdoutIsTerminal, const char* term);

// Removes escape sequences: ESC starts one, the next ASCII letter ends it.
// Invalid UTF-8 becomes U+FFFD.
std::string stripANSI(std::string_view text);

// Writes the text to standard output, stripped of escape sequences when
// AnsiEnabled is off.
void WriteString(std::string_view text);
// Writes the text unchanged, whatever the colour state.
void WriteRaw(std::string_view text);
// Colour, text, reset as one write with colours on; the bare text otherwise.
void PrintColored(std::string_view text, std::string_view color);

void ClearScreen();
// Leaves the alternate screen (or clears the screen), resets the terminal and
// confirms that the screen was cleared.
void CleanupScreen();
// Attributes off, cursor shown, line wrap on, line erased (colours on only),
// then the saved terminal mode of standard input restored.
void Reset();

// Captures the terminal mode of standard input, when it is a terminal.
void SaveState();
// Puts the captured mode back, when there is one and stdin is a terminal.
void RestoreState();

// One line from standard input, trimmed of surrounding white space, in NFKD.
std::string ReadLine();
// One line read with echo off, untrimmed, in NFKD; writes a line end after it.
// Falls back to ReadLine when standard input is not a terminal.
util::SecretString ReadPassword();
// The raw hidden read behind ReadPassword: the line exactly as typed (no
// normalisation), or an error when standard input is not a terminal. Writes
// no line end.
util::Result<util::SecretString> ReadHiddenLine();

// Overwrites the secret's bytes with zeros in place and empties it.
void ZeroSecret(std::string& secret);
void ZeroSecret(util::SecretString& secret);

// Unicode normalisation form NFKD; text that is not valid UTF-8 comes back unchanged.
std::string NormalizeNFKD(std::string_view text);

// ColorCyan / "[QVA-77]" for "qva77", ColorOrange / "[BIP-39]" for anything else.
std::string_view GetModeColor(std::string_view mode);
std::string_view GetModeBadge(std::string_view mode);

// The banner and usage text for a colour state and generation mode.
std::string BannerText(bool ansi, std::string_view mode);
std::string UsageText(bool ansi, std::string_view mode);
// Write them for the current colour state and GenerationMode.
void PrintBanner();
void PrintUsage();

}  // namespace qva77::terminal
