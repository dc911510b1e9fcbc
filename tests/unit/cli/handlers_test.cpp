/*
 * Runs CLI commands through RunCommand with scripted standard input and checks status and printed
 * output. The CommandTest fixture turns colours off and saves six core selection globals,
 * restoring them afterwards, so each case may set them freely. RunWith swaps standard input for a
 * pipe and standard output for a temporary file, runs the command, then restores both and returns
 * what was printed. Parameterised suites cover mnemonic verification and the user-index and
 * device-ID prompts. Separate tests check the secret rules, headers, the wallet word-count prompt,
 * command dispatch and validate.
 */
#include "internal/qva77/cli/handlers.hpp"

#include <unistd.h>

#include <cstdio>
#include <tuple>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/terminal/display.hpp"

namespace qva77::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs one command with colours off, the given text as standard input (a
// pipe, so hidden reads fall back to plain lines) and standard output captured.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal::AnsiEnabled = false;
    terminal::AltScreenEnabled = false;
    // The tuple order must match the std::tie in TearDown exactly, since the values are restored
    // by position.
    saved_ = {core::GenerationMode, core::SelectedUserIndex, core::SelectedDeviceID,
              core::PresetIdentityType, core::PresetIdentityValue, core::WalletWordCount};
  }
  void TearDown() override {
    std::tie(core::GenerationMode, core::SelectedUserIndex, core::SelectedDeviceID,
             core::PresetIdentityType, core::PresetIdentityValue, core::WalletWordCount) = saved_;
  }

  struct Run {
    int status;
    std::string out;
  };

  Run RunWith(std::string_view command, std::string_view input) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    // All input is written and the write end closed before the command runs, so reads past it see
    // end of file rather than blocking.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    std::FILE* capture = std::tmpfile();
    // Flushing before the swap keeps earlier buffered output out of the capture; the flush after
    // the run gets all command output into the file before the descriptor is restored.
    std::fflush(stdout);
    const int saved_in = ::dup(STDIN_FILENO), saved_out = ::dup(STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(::fileno(capture), STDOUT_FILENO);

    const int status = RunCommand(command, {});

    std::fflush(stdout);
    ::dup2(saved_in, STDIN_FILENO);
    ::dup2(saved_out, STDOUT_FILENO);
    ::close(saved_in);
    ::close(saved_out);
    ::close(in[0]);
    std::string out;
    std::rewind(capture);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;) out.append(buf, n);
    std::fclose(capture);
    return {status, out};
  }

  static int Count(const std::string& text, std::string_view what) {
    int n = 0;
    // Searching from p + 1 counts overlapping matches, so "aa" occurs twice in "aaa".
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

 private:
  std::tuple<std::string, int, int, std::string, int, int> saved_;
};

const std::string kValid12 =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string kValid24 =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon art";

struct VerifyCase {
  std::string name;
  std::string input;
  int status;
  // Compared with EndsWith, so only the tail of the output needs listing.
  std::string last_lines;  // the end of the output
};

class VerifyTest : public CommandTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, ReportsCountWordsAndChecksum) {
  const VerifyCase& c = GetParam();
  const Run r = RunWith("verify", c.input + "\n");
  EXPECT_EQ(r.status, c.status);
  EXPECT_THAT(r.out, ::testing::EndsWith(c.last_lines));
}

// Joins n copies with single spaces; n of 0 gives an empty string.
std::string Repeat(std::string_view word, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}

// The cases show that BIP39 accepts 12 and 24 words with a passing checksum. Native mode accepts 9
// and 99 words and shows no checksum line. 10 and 100 words fail on count, and bad words are
// listed with 1-based positions in their original spelling.
INSTANTIATE_TEST_SUITE_P(
    Mnemonics, VerifyTest,
    ::testing::Values(
        VerifyCase{"Bip39Twelve", kValid12, 0,
                   "📋 Detected mode: BIP39\n\n✅ Valid mnemonic!\n   Word Count:  12\n"
                   "   Mode:        BIP39\n   Checksum:    ✓ Valid\n"},
        VerifyCase{"Bip39CapitalsAndBlanks",
                   "  ABANDON   Abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                   "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                   "abandon abandon abandon\tART  ",
                   0, "   Word Count:  24\n   Mode:        BIP39\n   Checksum:    ✓ Valid\n"},
        VerifyCase{"UnicodeSpacesSeparateWords",
                   "abandon\u3000abandon\u2029abandon\u00A0abandon\u2028abandon abandon abandon abandon "
                   "abandon abandon abandon about",
                   0, "   Word Count:  12\n   Mode:        BIP39\n   Checksum:    ✓ Valid\n"},
        VerifyCase{"NativeHasNoChecksum", Repeat("zoo", 9), 0,
                   "📋 Detected mode: QVA77\n\n✅ Valid mnemonic!\n   Word Count:  9\n"
                   "   Mode:        QVA77\n"},
        VerifyCase{"NativeLongest", Repeat("abandon", 99), 0, "   Word Count:  99\n   Mode:        QVA77\n"},
        VerifyCase{"BadChecksum", Repeat("abandon", 12), 1, "❌ Invalid BIP39 checksum\n"},
        VerifyCase{"InvalidWordAtFour", "abandon ability able Qwerty above absent absorb abstract absurd",
                   1, "❌ Invalid words: 4:Qwerty\n"},
        VerifyCase{"EveryInvalidWordListed", "abandon ability able xx above absent absorb abstract Zz9",
                   1, "❌ Invalid words: 4:xx, 9:Zz9\n"},
        VerifyCase{"TenWords", Repeat("abandon", 10), 1, "❌ Invalid word count: 10\n"},
        VerifyCase{"HundredWords", Repeat("abandon", 100), 1, "❌ Invalid word count: 100\n"},
        VerifyCase{"NoWords", "   ", 1, "📝 Enter mnemonic to verify: ❌ No words entered\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, VerifyNamesTheModeBeforeCheckingWords) {
  // Twelve words pick BIP39 by count alone, so the mode line appears even though no word is valid.
  std::string line = Repeat("nope", 12);
  line += '\n';
  const Run r = RunWith("verify", line);
  EXPECT_THAT(r.out, HasSubstr("📋 Detected mode: BIP39\n"));
  EXPECT_THAT(r.out, HasSubstr("❌ Invalid words: 1:nope, 2:nope"));
}

struct PromptCase {
  std::string name;
  std::string command;
  int selected_user, selected_device;
  std::string preset_type;
  int preset_value;
  std::string input;
  std::string expected;  // a line the run must print
  // How many times each prompt must appear in the output.
  int user_prompts, device_prompts;
};

class NumberPromptTest : public CommandTest, public ::testing::WithParamInterface<PromptCase> {};

// Every case ends before any derivation: at an invalid index, or at the
// secret check of the empty secret that follows an accepted index.
TEST_P(NumberPromptTest, ChoosesTheFlowAndIndex) {
  const PromptCase& c = GetParam();
  core::SelectedUserIndex = c.selected_user;
  core::SelectedDeviceID = c.selected_device;
  core::PresetIdentityType = c.preset_type;
  core::PresetIdentityValue = c.preset_value;
  const Run r = RunWith(c.command, c.input);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr(c.expected));
  EXPECT_EQ(Count(r.out, "📛 User Identity Index (default 1, range 1-999): "), c.user_prompts);
  EXPECT_EQ(Count(r.out, "📟 Device ID (default 1000, range 1000-9999999): "), c.device_prompts);
  // Exactly one error mark shows the run stopped at the first error and did not go on to another
  // check.
  EXPECT_EQ(Count(r.out, "❌"), 1) << r.out;
}

const std::string kShortSecret = "❌ secret must be at least 8 characters\n";
const std::string kSecretPrompt = "🔑 Enter your Master Secret: ";

// Example from the cases: in GenerateZeroAsksAgain, "0" makes the user prompt appear again and
// 1000 then fails the range check, so there are two user prompts. Entries that are too long to
// read, have a double sign such as "+-5", or are not numbers ask again. "99999999999" is read and
// then rejected on range.
INSTANTIATE_TEST_SUITE_P(
    Answers, NumberPromptTest,
    ::testing::Values(
        PromptCase{"GenerateDeviceUpperCase", "generate", 1, 1000, "", 0, "DEVICE\n5\n",
                   "❌ Invalid device ID: 5 (must be 1000-9999999)\n", 0, 1},
        PromptCase{"GenerateOtherAnswerIsUser", "generate", 1, 1000, "", 0, "x\n1000\n",
                   "❌ Invalid user index: 1000 (must be 1-999)\n", 1, 0},
        PromptCase{"GenerateEmptyAnswersGiveUserOne", "generate", 1, 1000, "", 0, "\n\n", kShortSecret, 1, 0},
        PromptCase{"GenerateUnreadableKeepsDefault", "generate", 1, 1000, "", 0, "device\nabc\n",
                   kShortSecret, 0, 1},
        PromptCase{"GenerateZeroAsksAgain", "generate", 1, 1000, "", 0, "user\n0\n1000\n",
                   "❌ Invalid user index: 1000 (must be 1-999)\n", 2, 0},
        PromptCase{"GeneratePresetUserSkipsQuestions", "generate", 5, 0, "user", 5, "", kShortSecret, 0, 0},
        PromptCase{"GeneratePresetDevice", "generate", 0, 1000, "device", 1000, "", kShortSecret, 0, 0},
        PromptCase{"IdentityWithoutOptionUsesOne", "identity", 1, 1000, "", 0, "", kShortSecret, 0, 0},
        PromptCase{"IdentityAfterDeviceOptionAsks", "identity", 0, 2000, "device", 2000, "+1000abc\n",
                   "❌ Invalid user index: 1000 (must be 1-999)\n", 1, 0},
        PromptCase{"IdentityNegative", "identity", 0, 2000, "device", 2000, "-3\n",
                   "❌ Invalid user index: -3 (must be 1-999)\n", 1, 0},
        PromptCase{"IdentityUnreadableAsksAgain", "identity", 0, 2000, "device", 2000, "abc\n\n",
                   kShortSecret, 2, 0},
        PromptCase{"IdentityLargeIndexIsRead", "identity", 0, 2000, "device", 2000, "99999999999\n",
                   "❌ Invalid user index: 99999999999 (must be 1-999)\n", 1, 0},
        PromptCase{"IdentityTooLargeToReadAsksAgain", "identity", 0, 2000, "device", 2000,
                   "99999999999999999999\n7\n", kShortSecret, 2, 0},
        PromptCase{"IdentitySignsOnlyOnce", "identity", 0, 2000, "device", 2000, "+-5\n\n", kShortSecret,
                   2, 0},
        PromptCase{"DeviceWithoutOptionUses1000", "device", 1, 1000, "", 0, "", kShortSecret, 0, 0},
        PromptCase{"DeviceAfterUserOptionAsks", "device", 5, 0, "user", 5, "999\n",
                   "❌ Invalid device ID: 999 (must be 1000-9999999)\n", 0, 1},
        PromptCase{"DeviceEmptyAnswerIs1000", "device", 5, 0, "user", 5, "\n", kShortSecret, 0, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, SecretRuleStopsBeforeThePassphrase) {
  // Eight digits pass the length rule but fail the digits-only rule, and five characters fail on
  // length; neither reaches the passphrase prompt.
  for (std::string secret : {"12345678", "short"}) {
    const Run r = RunWith("identity", secret + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, Not(HasSubstr("passphrase")));
    EXPECT_THAT(r.out, HasSubstr(secret == "short"
                                     ? kShortSecret
                                     : "❌ secret cannot be numbers only - please include letters or symbols\n"));
  }
}

TEST_F(CommandTest, CommandHeadersNameTheModeInCapitals) {
  struct Case {
    std::string command, mode, title;
  };
  for (const Case& c : {Case{"generate", "qva77", "🔐 QVA-77 GENERATOR [Mode: QVA77]"},
                        Case{"identity", "bip39", "🆔 USER IDENTITY GENERATOR [Mode: BIP39]"},
                        Case{"device", "qva77", "📱 DEVICE IDENTITY GENERATOR [Mode: QVA77]"},
                        Case{"wallet", "bip39", "💰 WALLET MNEMONIC GENERATOR [Mode: BIP39]"}}) {
    core::GenerationMode = c.mode;
    // Empty input ends each command right after its header, which is all this test needs.
    const Run r = RunWith(c.command, "");
    EXPECT_THAT(r.out, HasSubstr("KIVO Mnemonic System")) << c.command;
    std::string rule;
    for (int i = 0; i < 69; ++i) rule += "═";
    EXPECT_THAT(r.out, HasSubstr("\n" + c.title + "\n" + rule + "\n\n")) << c.command;
  }
}

TEST_F(CommandTest, WalletWordCountPrompt) {
  struct Case {
    std::string mode;
    int words;
    std::string prompt;
  };
  for (const Case& c : {Case{"qva77", 0, "📏 Word count (default 27): "},
                        Case{"bip39", 0, "📏 Word count (default 24): "},
                        Case{"qva77", 12, ""}}) {
    core::GenerationMode = c.mode;
    core::WalletWordCount = c.words;
    // The blank line answers the word-count prompt when one is shown; either way the run ends on
    // the short-secret error.
    const Run r = RunWith("wallet", "\nsecret\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count(r.out, "📏 Word count"), c.prompt.empty() ? 0 : 1);
    if (!c.prompt.empty()) {
      EXPECT_THAT(r.out, HasSubstr(c.prompt));
    }
    EXPECT_THAT(r.out, ::testing::EndsWith(kShortSecret));
  }
}

TEST_F(CommandTest, DispatchIsExactAndCaseSensitive) {
  const Run help = RunWith("help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage:"));
  EXPECT_THAT(help.out, Not(HasSubstr("❌")));

  // Near misses, a different case and the empty string all give the unknown-command line first,
  // then the usage text, and status 1.
  for (std::string word : {"Help", "", "generate2", "WALLET"}) {
    const Run r = RunWith(word, "");
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_TRUE(r.out.starts_with("❌ Unknown command: " + word + "\n")) << r.out.substr(0, 60);
    EXPECT_THAT(r.out, HasSubstr("Usage:"));
  }
}

TEST_F(CommandTest, ValidateReportsTheWordListSize) {
  const Run r = RunWith("validate", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("📊 STATISTICAL VALIDATION\n"));
  // The reported size of 2048 comes from the loaded word list.
  EXPECT_THAT(r.out, ::testing::EndsWith(
                         "This test generates 10,000 mnemonics and analyzes distribution.\n\n"
                         "Running validation... \n   Wordlist size: 2048 words\n"
                         "   Statistical validation placeholder.\n\n✅ Validation check complete\n"));
}

}  // namespace
}  // namespace qva77::cli
