// The banner that opens every command screen and the usage text.

#include <string>

#include <fmt/format.h>

#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/terminal/display.hpp"

namespace qva77::terminal {

namespace {

// Width of the '=' rules drawn above and below the title and after the notice block.
constexpr int kRuleWidth = 69;

// Placeholders, in order: version, mode colour, mode badge and reset. It is formatted with
// fmt::runtime because it is a string_view, not a compile-time format string.
constexpr std::string_view kBannerTitle = "           KIVO Mnemonic System v{} {}{}{}              \n";
// Printed in red when ansi is set, one line each.
constexpr std::string_view kBannerNotice[] = {
    " ⚠️ SECURITY NOTICE:",
    "   • Close terminal after use to clear scrollback",
    "   • Do not run in terminal multiplexers (tmux, screen)",
    "   • Mnemonic is NEVER stored on disk",
    "   • Words are confirmed in batches of 3",
    "   • 18-second timeout per batch (auto-exit if idle)",
    "   • Terminal state reset on Ctrl+C",
};
// Only the mode "qva77" selects this line; any other mode gets the BIP-39 line.
constexpr std::string_view kBannerModeQVA77 = "   • Mode: QVA-77 (9-99 words, Argon2id 256MB)";
constexpr std::string_view kBannerModeBIP39 = "   • Mode: BIP-39 (12/24 words, PBKDF2)";
constexpr std::string_view kBannerTail[] = {
    "   • Identity Index: 001-999 per Master Secret",
    "   • Web QR code available in browser interface",
    "   • Reverse proxy support: --trust-proxy",
};

constexpr std::string_view kUsageLine =
    "  qva77 [--mode <qva77|bip39>] [--identity user <001-999>] [--identity device <1000-9999999>] "
    "[--words <count>] [--passphrase <phrase>] [--debug] [--stretch <factor>] [--web] [--trust-proxy] "
    "[--external-url <url>] [--listen <addr>] <command>\n";
constexpr std::string_view kCommandLines =
    "  generate    Generate Identity (9w) + Wallet (27w/24w)\n"
    "  wallet      Generate wallet mnemonic only\n"
    "  identity    Show KIVO ID info\n"
    "  verify      Verify mnemonic is valid\n"
    "  validate    Run statistical validation tests\n"
    "  help        Show this help message\n";
// The single {} is filled with ExampleExternalURL.
constexpr std::string_view kOptionLines =
    "  --mode              Generation mode: qva77 (default) or bip39\n"
    "  --identity user     User identity index: 001-999 (default: 001)\n"
    "  --identity device   Device identity index: 0001000-9999999 (default: 0001000)\n"
    "  --words             Word count for wallet\n"
    "  --passphrase        Optional passphrase\n"
    "  --stretch           Extra stretching factor for QVA-77\n"
    "  --debug             Enable debug output\n"
    "  --web internal      Start web server listening on localhost\n"
    "  --web external      Start web server listening on all interfaces (0.0.0.0)\n"
    "  --trust-proxy       Trust reverse proxy headers\n"
    "  --external-url      External URL when behind reverse proxy (e.g., {})\n"
    "  --listen            Custom listen address (overrides --web mode)\n"
    "  --dev               Development mode - serve frontend from disk\n";
// UsageText passes cyan as {0}, orange as {1} and reset as {2}, so only the BIP-39 line is orange.
constexpr std::string_view kWordCountLines =
    "  {0}User Identity:{2}    9 words (fixed)\n"
    "  {0}Device Identity:{2}  9 words (fixed)\n"
    "  {0}QVA-77 Wallet:{2}     27 words (default)\n"
    "  {1}BIP-39 Wallet:{2}     24 words (default)\n";
// Filled with green for users, yellow for devices, and reset.
constexpr std::string_view kIdentityFormatLines =
    "  {0}Users (1-999):{2}        firstname.lastname:word1-word2-word3.kivo\n"
    "  {1}Devices (1000-9999999):{2}  word1-word2.word3-word4.kivo\n";
// The {} on the last example is filled with ExampleExternalURL.
constexpr std::string_view kExampleLines =
    "  qva77 generate\n"
    "  qva77 --mode bip39 generate\n"
    "  qva77 --identity user 002 generate\n"
    "  qva77 --identity device 1000 generate\n"
    "  qva77 wallet\n"
    "  qva77 verify\n"
    "  qva77 --web external --external-url {}\n";

// Without ANSI the text comes back unchanged, so the headings carry no escape codes.
std::string colored(bool ansi, std::string_view text, std::string_view color) {
  return ansi ? fmt::format("{}{}{}", color, text, ColorReset) : std::string(text);
}

}  // namespace

// Builds the whole banner as one string, so a single write puts it on screen. The ansi flag
// decides the colours around the rules and the notice, but the title line always includes
// GetModeColor and ColorReset.
std::string BannerText(bool ansi, std::string_view mode) {
  const std::string rule(kRuleWidth, '=');
  std::string out;
  if (ansi) out += ColorPurple;
  out += rule + "\n";
  // AppVersion fills the first placeholder; the badge text comes from GetModeBadge.
  out += fmt::format(fmt::runtime(kBannerTitle), AppVersion, GetModeColor(mode), GetModeBadge(mode), ColorReset);
  out += rule + "\n";
  if (ansi) out += ColorRed;
  for (auto line : kBannerNotice) out.append(line).append("\n");
  out.append(mode == "qva77" ? kBannerModeQVA77 : kBannerModeBIP39).append("\n");
  for (auto line : kBannerTail) out.append(line).append("\n");
  if (ansi) out += ColorPurple;
  out += rule + "\n";
  if (ansi) out += ColorReset;
  out += "\n";
  return out;
}

// Sections come in a fixed order: usage, current mode, commands, options, word counts, identity
// formats and examples, each followed by a blank line. As in the banner, the mode colour and the
// word-count and identity colours are passed in whatever ansi says.
std::string UsageText(bool ansi, std::string_view mode) {
  auto heading = [&](std::string_view text, std::string_view color) { return colored(ansi, text, color); };
  std::string out = "\n";
  out += heading("Usage:", ColorCyan) + "\n";
  out += kUsageLine;
  out += "\n";
  out += heading("Current Mode:", ColorCyan);
  out += fmt::format("  {}{}{}\n", GetModeColor(mode), GetModeBadge(mode), ColorReset);
  out += "\n";
  out += heading("Commands:", ColorCyan) + "\n";
  out += kCommandLines;
  out += "\n";
  out += heading("Options:", ColorCyan) + "\n";
  out += fmt::format(fmt::runtime(kOptionLines), ExampleExternalURL);
  out += "\n";
  out += heading("Word Counts:", ColorCyan) + "\n";
  out += fmt::format(fmt::runtime(kWordCountLines), ColorCyan, ColorOrange, ColorReset);
  out += "\n";
  out += heading("Identity Formats:", ColorCyan) + "\n";
  out += fmt::format(fmt::runtime(kIdentityFormatLines), ColorGreen, ColorYellow, ColorReset);
  out += "\n";
  out += heading("Examples:", ColorGreen) + "\n";
  out += fmt::format(fmt::runtime(kExampleLines), ExampleExternalURL);
  out += "\n";
  return out;
}

// Reads AnsiEnabled and GenerationMode at call time and writes through WriteRaw, so nothing is
// stripped.
void PrintBanner() { WriteRaw(BannerText(AnsiEnabled, core::GenerationMode)); }

void PrintUsage() { WriteRaw(UsageText(AnsiEnabled, core::GenerationMode)); }

}  // namespace qva77::terminal
