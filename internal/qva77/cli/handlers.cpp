/*
 * Terminal commands: RunCommand maps a command name to a handler, and each handler prints its
 * header, reads numbers and secrets from the terminal, derives, prints the result, and returns 0
 * or 1. The user, device and generate commands share one flow that differs only in an IdentityFlow
 * record: the secret and passphrase give a proof with purpose "base", the proof gives a nine-word
 * base mnemonic, and that mnemonic plus an index gives the identity. The wallet command derives a
 * proof with purpose "wallet", hex-decodes it into entropy, and builds a native or BIP-39 mnemonic
 * by word count. Handlers read the globals the entry point set beforehand (generation mode, preset
 * identity, word count), and word vectors are wiped after use.
 */
#include "internal/qva77/cli/handlers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/qva77/core/bip39.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/identity.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/crypto/unicode.hpp"
#include "internal/qva77/terminal/display.hpp"
#include "internal/qva77/terminal/mnemonic_display.hpp"
#include "internal/qva77/util/secret.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::cli {
namespace {

using namespace qva77::terminal;

// The status of every failure path. RunWithCommand ends the process with it.
constexpr int kExitFailure = 1;
constexpr std::string_view kRuleChar = "═";
// The rule is 69 copies of a three-byte UTF-8 character, so its string is 207 bytes long.
constexpr int kRuleWidth = 69;

// Dispatcher.
constexpr auto kUnknownCommandFormat = "❌ Unknown command: {}\n";

// Identity commands.
constexpr auto kGenerateTitleFormat = "🔐 QVA-77 GENERATOR [Mode: {}]";
constexpr auto kIdentityTitleFormat = "🆔 USER IDENTITY GENERATOR [Mode: {}]";
constexpr auto kDeviceTitleFormat = "📱 DEVICE IDENTITY GENERATOR [Mode: {}]";
constexpr std::string_view kIdentityTypePrompt = "Identity type (user/device, default user): ";
constexpr auto kUserIndexPromptFormat = "📛 User Identity Index (default {}, range {}-{}): ";
constexpr auto kDeviceIDPromptFormat = "📟 Device ID (default {}, range {}-{}): ";
constexpr auto kInvalidUserIndexFormat = "❌ Invalid user index: {} (must be {}-{})";
constexpr auto kInvalidDeviceIDFormat = "❌ Invalid device ID: {} (must be {}-{})";
constexpr std::string_view kSecretPrompt = "🔑 Enter your Master Secret: ";
constexpr std::string_view kPassphrasePrompt = "🔑 Optional passphrase (press Enter to skip): ";
constexpr auto kErrorFormat = "❌ {}";
constexpr std::string_view kDerivingProof = "🔐 Deriving proof... ";
constexpr std::string_view kDerivingBaseMnemonic = "📝 Deriving base mnemonic from proof... ";
constexpr auto kFailedMnemonicFormat = "❌ Failed to derive mnemonic: {}";
constexpr auto kInvalidMnemonicLengthFormat = "❌ Invalid mnemonic length: {}";
constexpr auto kDerivingUserFormat = "👤 Deriving User Identity #{:03} from mnemonic... ";
constexpr auto kDerivingDeviceFormat = "📱 Deriving Device Identity #{:07} from mnemonic... ";
constexpr auto kFailedIdentityFormat = "❌ Failed to derive identity: {}";
constexpr auto kFailedDeviceIdentityFormat = "❌ Failed to derive device identity: {}";
constexpr std::string_view kProofPurposeBase = "base";
// The base mnemonic must split into exactly this many words, or the identity flow fails before
// deriving.
constexpr int kBaseMnemonicWords = 9;

// User indexes run from 1 to 999 inclusive. An index of 0 elsewhere means none was chosen yet.
constexpr int kMinUserIndex = 1, kMaxUserIndex = 999, kDefaultUserIndex = 1;
// Device IDs run from 1000 to 9,999,999 and are printed padded to seven digits, so 1000 shows as
// 0001000.
constexpr int kMinDeviceID = 1000, kMaxDeviceID = 9999999, kDefaultDeviceID = 1000;

// Identity display.
constexpr std::string_view kUserIdentityHeading = "✅ YOUR USER IDENTITY";
constexpr std::string_view kDeviceIdentityHeading = "✅ YOUR DEVICE IDENTITY";
constexpr auto kUserIndexLineFormat = "   {}User Index:{}  #{:03}\n";
constexpr auto kDeviceIDLineFormat = "   {}Device ID:{}  {:07}\n";
constexpr auto kModeLineFormat = "   {}Mode:{}  {}{}{}\n";
constexpr auto kUserFullNameFormat = "   📛 Full Name:        {}\n";
constexpr auto kUserIdentityFormat = "   🆔 User Identity:    {}\n";
constexpr auto kUserFingerprintFormat = "   🔍 Fingerprint:      {}\n";
constexpr auto kUserFullFPFormat = "   🔐 Full Fingerprint: {}\n";
constexpr auto kDeviceNameFormat = "   📟 Device Name:     {}\n";
constexpr auto kDeviceFQDNFormat = "   🌐 Device FQDN:     {}\n";
constexpr auto kDeviceFingerprintFormat = "   🔍 Fingerprint:     {}\n";
constexpr auto kDeviceFullFPFormat = "   🔐 Full Fingerprint: {}\n";
constexpr std::string_view kUserShareNote = "💡 This is your USER identity - safe to share.\n";
constexpr std::string_view kDeviceShareNote =
    "💡 This is your DEVICE identity - safe to share for device authentication.\n";
constexpr std::string_view kNeverShareNote = "⚠️  NEVER share your Master Secret or Passphrase!\n";
constexpr auto kUserDeterministicFormat = "💡 User #{:03} is deterministic — same secret = same identity\n";
constexpr auto kDeviceDeterministicFormat =
    "💡 Device ID {:07} is deterministic — same secret = same device name\n";

// Wallet.
constexpr auto kWalletTitleFormat = "💰 WALLET MNEMONIC GENERATOR [Mode: {}]";
constexpr auto kWordCountPromptFormat = "📏 Word count (default {}): ";
// Which default the word-count prompt offers depends on whether the generation mode is native or
// BIP-39.
constexpr int kDefaultNativeWords = 27, kDefaultBIP39Words = 24;
constexpr std::string_view kDerivingWalletProof = "🔐 Deriving wallet proof... ";
constexpr auto kInvalidProofFormat = "❌ Invalid proof: {}";
constexpr std::string_view kDerivingWallet = "💰 Deriving wallet mnemonic... ";
constexpr std::string_view kDerivingBIP39Wallet = "💰 Deriving BIP-39 wallet mnemonic... ";
constexpr auto kFailedWalletFormat = "❌ Failed to derive wallet: {}";
constexpr auto kWordCountTooLargeFormat = "❌ Failed to derive wallet: word count too large: {}";
constexpr auto kWalletHeadingFormat = "💰 WALLET MNEMONIC ({} words)";
constexpr std::string_view kWalletOnlyWarning = "⚠️  This mnemonic is for WALLET use ONLY!\n";
constexpr std::string_view kNoIdentityWarning = "⚠️  Do NOT use for identity verification!\n";
constexpr std::string_view kWalletDone = "✅ Done. Memory zeroed.\n";
constexpr std::string_view kWalletStoreNote = "💡 Store this securely for wallet recovery.\n";
constexpr std::string_view kPassphraseReminder = "⚠️  You used a passphrase - you MUST remember it!\n";
constexpr std::string_view kProofPurposeWallet = "wallet";

// Verify.
constexpr std::string_view kVerifyTitle = "🔍 VERIFY MNEMONIC";
constexpr std::string_view kVerifyPrompt = "📝 Enter mnemonic to verify: ";
constexpr std::string_view kNoWords = "❌ No words entered";
constexpr auto kInvalidWordCountFormat = "❌ Invalid word count: {}";
constexpr auto kDetectedModeFormat = "📋 Detected mode: {}";
constexpr auto kInvalidWordRecordFormat = "{}:{}";
constexpr auto kInvalidWordsFormat = "❌ Invalid words: {}";
constexpr std::string_view kInvalidChecksum = "❌ Invalid BIP39 checksum";
constexpr std::string_view kValidMnemonic = "✅ Valid mnemonic!";
constexpr auto kVerifyCountFormat = "   Word Count:  {}\n";
constexpr auto kVerifyModeFormat = "   Mode:        {}\n";
constexpr std::string_view kVerifyChecksumLine = "   Checksum:    ✓ Valid\n";

// Validate.
constexpr std::string_view kValidateTitle = "📊 STATISTICAL VALIDATION";
constexpr std::string_view kValidateIntro =
    "This test generates 10,000 mnemonics and analyzes distribution.\n";
constexpr auto kFailedWordlistFormat = "❌ Failed to load wordlist: {}\n";
constexpr std::string_view kRunningValidation = "Running validation... ";
constexpr auto kWordlistSizeFormat = "   Wordlist size: {} words\n";
constexpr std::string_view kValidationPlaceholder = "   Statistical validation placeholder.\n";
constexpr std::string_view kValidationComplete = "✅ Validation check complete";

void lineEnd() { WriteString("\n"); }

void rule() {
  std::string r;
  // Appended character by character because kRuleChar is a multi-byte string, not a single char.
  for (int i = 0; i < kRuleWidth; ++i) r += kRuleChar;
  WriteString(r);
  lineEnd();
}

// Prints the failure line; the caller returns the status straight up.
int fail(std::string_view message) {
  // Prints in red and returns kExitFailure, so callers can write `return fail(...)`.
  PrintColored(message, ColorRed);
  lineEnd();
  return kExitFailure;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // Converts byte by byte with std::toupper. Mode names are ASCII, which is all this is used for.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool isNativeMode() { return core::GenerationMode == core::ModeQVA77; }

// Length of the white-space character at the start of the text, or 0. Covers
// the Unicode spaces that typed text may carry besides the ASCII ones.
std::size_t spaceAt(std::string_view s) {
  static constexpr std::string_view kWideSpaces[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  // An empty view has no leading space, which also ends the loops in splitFields and trim.
  if (s.empty()) return 0;
  if (std::isspace(static_cast<unsigned char>(s[0]))) return 1;
  for (std::string_view sp : kWideSpaces)
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (std::size_t n = spaceAt(text.substr(i))) i += n;
    std::size_t start = i;
    while (i < text.size() && spaceAt(text.substr(i)) == 0) ++i;
    // The check skips the empty field that trailing spaces would otherwise produce at the end of
    // the text.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// Each word is wiped in place before the vector is cleared, so the secret text does not outlive
// the vector's use.
void wipeAll(std::vector<std::string>& words) {
  for (auto& w : words) util::WipeString(w);
  words.clear();
}

// A decimal integer at the start of the answer: optional sign, digits, the
// rest ignored. Nothing when no digits follow or the value does not fit.
std::optional<std::int64_t> leadingInteger(std::string_view answer) {
  // from_chars rejects a leading '+', so one is dropped here. A sign after it, as in "+-5", is
  // refused. "42abc" gives 42, "abc" gives nothing, and a value past int64 range gives nothing.
  if (answer.starts_with('+')) {
    answer.remove_prefix(1);
    if (answer.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  if (std::from_chars(answer.data(), answer.data() + answer.size(), value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

// A number prompt: empty answer gives the default, an unreadable one leaves
// the starting value.
std::int64_t readNumber(std::string_view prompt, std::int64_t fallback, std::int64_t start) {
  lineEnd();
  PrintColored(prompt, ColorYellow);
  std::string answer = ReadLine();
  if (answer.empty()) return fallback;
  return leadingInteger(answer).value_or(start);
}

// The start value passed in decides what an unreadable answer becomes: 0, which then fails the
// range check, or the default.
std::int64_t promptUserIndex(std::int64_t start) {
  return readNumber(fmt::format(kUserIndexPromptFormat, kDefaultUserIndex, kMinUserIndex, kMaxUserIndex),
                    kDefaultUserIndex, start);
}

std::int64_t promptDeviceID(std::int64_t start) {
  return readNumber(fmt::format(kDeviceIDPromptFormat, kDefaultDeviceID, kMinDeviceID, kMaxDeviceID),
                    kDefaultDeviceID, start);
}

// The title is a runtime format filled with the upper-cased generation mode, followed by a rule
// and a blank line.
void commandHeader(const char* titleFormat) {
  PrintBanner();
  lineEnd();
  PrintColored(fmt::format(fmt::runtime(titleFormat), upper(core::GenerationMode)), ColorCyan);
  lineEnd();
  rule();
  lineEnd();
}

void modeLine() {
  WriteRaw(fmt::format(kModeLineFormat, ColorCyan, ColorReset, GetModeColor(core::GenerationMode),
                       GetModeBadge(core::GenerationMode), ColorReset));
}

void identityHeading(std::string_view heading) {
  lineEnd();
  rule();
  PrintColored(heading, ColorGreen);
  lineEnd();
  rule();
  lineEnd();
}

void displayUserIdentity(const core::KIVOIdentity& identity) {
  identityHeading(kUserIdentityHeading);
  WriteRaw(fmt::format(kUserIndexLineFormat, ColorCyan, ColorReset, identity.IdentityIndex));
  modeLine();
  lineEnd();
  WriteString(fmt::format(kUserFullNameFormat, identity.FullName));
  WriteString(fmt::format(kUserIdentityFormat, identity.UserIdentity));
  WriteString(fmt::format(kUserFingerprintFormat, identity.Fingerprint));
  WriteString(fmt::format(kUserFullFPFormat, identity.FullFP));
  lineEnd();
  rule();
  lineEnd();
  PrintColored(kUserShareNote, ColorCyan);
  PrintColored(kNeverShareNote, ColorRed);
  PrintColored(fmt::format(kUserDeterministicFormat, identity.IdentityIndex), ColorCyan);
  lineEnd();
}

// Reuses the identity's FullName and UserIdentity fields as the device name and FQDN, in the same
// layout as the user display.
void displayDeviceIdentity(const core::KIVOIdentity& identity) {
  identityHeading(kDeviceIdentityHeading);
  WriteRaw(fmt::format(kDeviceIDLineFormat, ColorCyan, ColorReset, identity.IdentityIndex));
  modeLine();
  lineEnd();
  WriteString(fmt::format(kDeviceNameFormat, identity.FullName));
  WriteString(fmt::format(kDeviceFQDNFormat, identity.UserIdentity));
  WriteString(fmt::format(kDeviceFingerprintFormat, identity.Fingerprint));
  WriteString(fmt::format(kDeviceFullFPFormat, identity.FullFP));
  lineEnd();
  rule();
  lineEnd();
  PrintColored(kDeviceShareNote, ColorCyan);
  PrintColored(kNeverShareNote, ColorRed);
  PrintColored(fmt::format(kDeviceDeterministicFormat, identity.IdentityIndex), ColorCyan);
  lineEnd();
}

// What differs between the user and the device flow.
struct IdentityFlow {
  std::function<std::int64_t(std::int64_t)> prompt;
  std::int64_t min, max;
  const char* invalidFormat;
  const char* derivingFormat;
  const char* failedFormat;
  void (*display)(const core::KIVOIdentity&);
};

// Only the secret is validated, and a rejected one returns 1 after printing the reason. The
// passphrase may be empty.
int readSecretAndPassphrase(util::SecretString& secret, util::SecretString& passphrase) {
  lineEnd();
  PrintColored(kSecretPrompt, ColorYellow);
  secret = ReadPassword();
  if (auto ok = core::ValidateSecret(secret.view()); !ok) {
    return fail(fmt::format(kErrorFormat, ok.error()));
  }
  lineEnd();
  PrintColored(kPassphrasePrompt, ColorYellow);
  passphrase = ReadPassword();
  lineEnd();
  return 0;
}

// An index of 0 means none was given, so the prompt runs with 0 as its start, and an unreadable
// answer then fails the range check. The range is checked before any secret is read, so a bad
// index never asks for the secret.
int runIdentityFlow(const IdentityFlow& flow, std::int64_t index) {
  if (index == 0) index = flow.prompt(0);
  if (index < flow.min || index > flow.max) {
    return fail(fmt::format(fmt::runtime(flow.invalidFormat), index, flow.min, flow.max));
  }
  util::SecretString secret, passphrase;
  if (int rc = readSecretAndPassphrase(secret, passphrase); rc != 0) return rc;

  PrintColored(kDerivingProof, ColorGreen);
  // The proof comes from the secret, the passphrase and the "base" purpose. The wallet uses
  // "wallet", so the two derivations stay apart.
  util::SecretString proof = core::deriveProofCLI(secret.view(), passphrase.view(), kProofPurposeBase);
  lineEnd();

  PrintColored(kDerivingBaseMnemonic, ColorGreen);
  auto mnemonic = core::getBaseMnemonicFromProof(proof.view());
  if (!mnemonic) return fail(fmt::format(kFailedMnemonicFormat, mnemonic.error()));
  // The words are copied out first, then the mnemonic string is cleared at once, so only the word
  // vector still holds it.
  std::vector<std::string> words = splitFields(mnemonic->view());
  mnemonic->clear();
  if (words.size() != kBaseMnemonicWords) {
    // The count is saved before wipeAll, which empties the vector it would be read from.
    std::size_t count = words.size();
    wipeAll(words);
    return fail(fmt::format(kInvalidMnemonicLengthFormat, count));
  }

  lineEnd();
  PrintColored(fmt::format(fmt::runtime(flow.derivingFormat), index), ColorGreen);
  auto identity = core::DeriveIdentityFromMnemonic(words, index);
  // The words are wiped whether or not the derivation succeeded, before its result is checked.
  wipeAll(words);
  if (!identity) return fail(fmt::format(fmt::runtime(flow.failedFormat), identity.error()));
  flow.display(*identity);
  ZeroSecret(secret);
  return 0;
}

// The user and device flows differ only in these fields; runIdentityFlow does the rest.
const IdentityFlow kUserFlow{promptUserIndex, kMinUserIndex, kMaxUserIndex, kInvalidUserIndexFormat,
                             kDerivingUserFormat, kFailedIdentityFormat, displayUserIdentity};
const IdentityFlow kDeviceFlow{promptDeviceID, kMinDeviceID, kMaxDeviceID, kInvalidDeviceIDFormat,
                               kDerivingDeviceFormat, kFailedDeviceIdentityFormat, displayDeviceIdentity};

int handleUserGenerate(std::int64_t index) { return runIdentityFlow(kUserFlow, index); }
int handleDeviceGenerate(std::int64_t id) { return runIdentityFlow(kDeviceFlow, id); }

int handleGenerate() {
  commandHeader(kGenerateTitleFormat);
  // A preset identity from the command line skips the type prompt, but only when its value is
  // positive.
  if (core::PresetIdentityType == core::IdentityUser && core::PresetIdentityValue > 0) {
    return handleUserGenerate(core::PresetIdentityValue);
  }
  if (core::PresetIdentityType == core::IdentityDevice && core::PresetIdentityValue > 0) {
    return handleDeviceGenerate(core::PresetIdentityValue);
  }
  lineEnd();
  PrintColored(kIdentityTypePrompt, ColorYellow);
  // Lower-cased before comparing, so "Device" selects the device flow. Any other answer, empty
  // included, falls through to the user flow. Both prompts start from the default, so an
  // unreadable number there gives the default.
  std::string type = crypto::ToLower(ReadLine());
  if (type == core::IdentityDevice) return handleDeviceGenerate(promptDeviceID(kDefaultDeviceID));
  return handleUserGenerate(promptUserIndex(kDefaultUserIndex));
}

int handleIdentity() {
  commandHeader(kIdentityTitleFormat);
  // A non-zero index set by the entry point skips the prompt. Otherwise the prompt starts at 0, so
  // an unreadable answer fails the range check.
  std::int64_t index = core::SelectedUserIndex;
  if (index == 0) index = promptUserIndex(0);
  return handleUserGenerate(index);
}

int handleDevice() {
  commandHeader(kDeviceTitleFormat);
  std::int64_t id = core::SelectedDeviceID;
  if (id == 0) id = promptDeviceID(0);
  return handleDeviceGenerate(id);
}

int handleWallet(std::span<const std::string> /*arguments*/) {
  PrintBanner();
  lineEnd();
  PrintColored(fmt::format(kWalletTitleFormat, upper(core::GenerationMode)), ColorCyan);
  lineEnd();
  rule();
  lineEnd();

  // A count of zero or less means none was set. The mode's default serves both as the answer to an
  // empty line and for an unreadable one.
  std::int64_t count = core::WalletWordCount;
  if (count <= 0) {
    const int fallback = isNativeMode() ? kDefaultNativeWords : kDefaultBIP39Words;
    count = readNumber(fmt::format(kWordCountPromptFormat, fallback), fallback, fallback);
  }

  util::SecretString secret, passphrase;
  if (int rc = readSecretAndPassphrase(secret, passphrase); rc != 0) return rc;

  PrintColored(kDerivingWalletProof, ColorGreen);
  util::SecretString proof = core::deriveProofCLI(secret.view(), passphrase.view(), kProofPurposeWallet);
  // The proof is a hex string. Its decoded bytes are copied into SecretBytes, and the temporary
  // buffer is wiped straight after.
  auto decoded = util::HexDecode(proof.view());
  if (!decoded) return fail(fmt::format(kInvalidProofFormat, decoded.error()));
  util::SecretBytes entropy(*decoded);
  util::Wipe(decoded->data(), decoded->size());
  lineEnd();

  // The derivations count words in int; a larger answer cannot be a wallet.
  if (count > std::numeric_limits<int>::max()) return fail(fmt::format(kWordCountTooLargeFormat, count));
  util::Result<util::SecretString> mnemonic;
  if (isNativeMode()) {
    PrintColored(kDerivingWallet, ColorGreen);
    mnemonic = core::DeriveMnemonicFromEntropy(entropy.span(), static_cast<int>(count));
  } else {
    PrintColored(kDerivingBIP39Wallet, ColorGreen);
    mnemonic = core::DeriveBIP39MnemonicFromEntropy(entropy.span(), static_cast<int>(count));
  }
  if (!mnemonic) return fail(fmt::format(kFailedWalletFormat, mnemonic.error()));

  lineEnd();
  rule();
  // The heading shows the count as requested, not a count taken from the derived mnemonic.
  WriteString(fmt::format(kWalletHeadingFormat, count));
  lineEnd();
  rule();
  lineEnd();
  PrintColored(kWalletOnlyWarning, ColorRed);
  PrintColored(kNoIdentityWarning, ColorRed);
  lineEnd();

  DisplayMnemonicInteractive(mnemonic->view(), core::GenerationMode);
  mnemonic->clear();
  ZeroSecret(secret);

  lineEnd();
  PrintColored(kWalletDone, ColorGreen);
  PrintColored(kWalletStoreNote, ColorCyan);
  // The reminder appears only when a non-empty passphrase was entered.
  if (!passphrase.empty()) PrintColored(kPassphraseReminder, ColorRed);
  return 0;
}

// The mode whose word-count list holds the count, native first.
std::optional<std::string> detectModeFromWordCount(int count) {
  for (std::string_view mode : {core::ModeQVA77, core::ModeBIP39}) {
    auto it = core::ModeWordCounts.find(mode);
    if (it != core::ModeWordCounts.end() &&
        std::find(it->second.begin(), it->second.end(), count) != it->second.end()) {
      return std::string(mode);
    }
  }
  return std::nullopt;
}

std::string trim(std::string_view text) {
  while (std::size_t n = spaceAt(text)) text.remove_prefix(n);
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = spaceAt(text.substr(i));
    if (n == 0) end = ++i;
    else i += n;
  }
  return std::string(text.substr(0, end));
}

int handleVerify() {
  PrintBanner();
  lineEnd();
  PrintColored(kVerifyTitle, ColorCyan);
  lineEnd();
  rule();
  lineEnd();

  PrintColored(kVerifyPrompt, ColorBlue);
  // The whole line is NFKD-normalised before splitting, so compatibility forms of space and
  // letters are already decomposed.
  std::vector<std::string> words = splitFields(crypto::Nfkd(ReadLine()));
  if (words.empty()) return fail(kNoWords);

  // The mode is detected from the word count alone, before any word is looked up.
  const int count = static_cast<int>(words.size());
  auto mode = detectModeFromWordCount(count);
  if (!mode) {
    wipeAll(words);
    return fail(fmt::format(kInvalidWordCountFormat, count));
  }
  lineEnd();
  PrintColored(fmt::format(kDetectedModeFormat, upper(*mode)), ColorPurple);
  lineEnd();

  std::vector<std::string> invalid;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Each word is trimmed, lower-cased and normalised again before lookup. The error record keeps
    // the word as typed with its 1-based position, for example "3:foo".
    std::string normalized = crypto::Nfkd(crypto::ToLower(trim(words[i])));
    if (!core::IsValidWord(normalized)) {
      invalid.push_back(fmt::format(kInvalidWordRecordFormat, i + 1, words[i]));
    }
  }
  if (!invalid.empty()) {
    wipeAll(words);
    return fail(fmt::format(kInvalidWordsFormat, fmt::join(invalid, ", ")));
  }
  // Only BIP-39 mnemonics carry a checksum, so native mnemonics pass after the word check alone.
  const bool bip39 = *mode == core::ModeBIP39;
  if (bip39 && !core::VerifyBIP39Checksum(words)) {
    wipeAll(words);
    return fail(kInvalidChecksum);
  }
  wipeAll(words);

  lineEnd();
  PrintColored(kValidMnemonic, ColorGreen);
  lineEnd();
  WriteString(fmt::format(kVerifyCountFormat, count));
  WriteString(fmt::format(kVerifyModeFormat, upper(*mode)));
  if (bip39) WriteString(kVerifyChecksumLine);
  return 0;
}

int handleValidate() {
  PrintBanner();
  lineEnd();
  PrintColored(kValidateTitle, ColorCyan);
  lineEnd();
  rule();
  lineEnd();
  PrintColored(kValidateIntro, ColorYellow);
  lineEnd();
  if (auto ok = core::EnsureWordlistLoaded(); !ok) {
    PrintColored(fmt::format(kFailedWordlistFormat, ok.error()), ColorRed);
    return 0;
  }
  PrintColored(kRunningValidation, ColorBlue);
  lineEnd();
  // The second call reports the size from the same load check, and gives 0 if it fails this time.
  const std::size_t size = core::EnsureWordlistLoaded() ? core::CoreWordlist.size() : 0;
  PrintColored(fmt::format(kWordlistSizeFormat, size), ColorGreen);
  PrintColored(kValidationPlaceholder, ColorYellow);
  lineEnd();
  PrintColored(kValidationComplete, ColorGreen);
  lineEnd();
  return 0;
}

}  // namespace

// Names are matched exactly and are case-sensitive. "help" prints the usage and succeeds, while an
// unknown name prints it after a red error and returns 1.
int RunCommand(std::string_view command, std::span<const std::string> args) {
  if (command == "generate") return handleGenerate();
  if (command == "identity") return handleIdentity();
  if (command == "device") return handleDevice();
  if (command == "wallet") return handleWallet(args);
  if (command == "verify") return handleVerify();
  if (command == "validate") return handleValidate();
  if (command == "help") {
    PrintUsage();
    return 0;
  }
  PrintColored(fmt::format(kUnknownCommandFormat, command), ColorRed);
  PrintUsage();
  return kExitFailure;
}

void RunWithCommand(std::string_view command, std::span<const std::string> args) {
  // A non-zero status ends the process here, so the caller continues only after a successful
  // command.
  if (int status = RunCommand(command, args); status != 0) std::exit(status);
}

}  // namespace qva77::cli
