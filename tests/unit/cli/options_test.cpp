/*
 * Checks the command-line layer, where ParseOptions turns an argument vector into either an
 * Options value or a ParseStop that carries an exit status and a message. Table cases go through
 * it to pin the defaults, the one- and two-dash spellings, the name=value and separate-value
 * forms, and where option parsing ends. Rejections are matched by their first message line and by
 * the full OptionListing text that follows the usage header. WantsHelp, IdentityFlag and the
 * ParseDuration/FormatDuration pair are also tested directly; their messages and formats reappear
 * in the identity option's errors and in the interval's listed default.
 */
#include "internal/qva77/cli/options.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qva77::cli {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The first line of a rejection: the message above the option listing.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each case pairs an argument vector with a lambda that inspects the parsed Options, so every case
// checks only the fields it is about.
TEST(ParseOptions, AcceptedArgumentVectors) {
  struct Case {
    Args args;
    std::function<void(const Options&)> check;
  };
  const Case cases[] = {
      {{}, [](const Options& o) {
         // The empty vector fixes the defaults: mode "qva77", no identity (empty type, value 0),
         // zero words, one hour between verifications, debug off and no command words.
         EXPECT_EQ(o.mode, "qva77");
         EXPECT_EQ(o.identity.Type, "");
         EXPECT_EQ(o.identity.Value, 0);
         EXPECT_EQ(o.words, 0);
         EXPECT_EQ(o.verifyInterval, 1h);
         EXPECT_FALSE(o.debug);
         EXPECT_TRUE(o.args.empty());
       }},
      {{"--mode", "bip39", "generate"}, [](const Options& o) {
         EXPECT_EQ(o.mode, "bip39");
         EXPECT_EQ(o.args, Args{"generate"});
       }},
      {{"-mode=bip39", "--words=24", "-stretch", "3", "wallet", "extra"}, [](const Options& o) {
         // Single and double dashes are the same, and name=value and "name value" can be mixed in
         // one vector; "wallet" is the first non-option, so it and "extra" both go to args.
         EXPECT_EQ(o.mode, "bip39");
         EXPECT_EQ(o.words, 24);
         EXPECT_EQ(o.stretch, 3);
         EXPECT_EQ(o.args, (Args{"wallet", "extra"}));
       }},
      // Parsing stops at the first non-option; later dashes belong to the command.
      {{"wallet", "--mode", "bip39"}, [](const Options& o) {
         // Mode keeps its default because the --mode after "wallet" is never read as an option.
         EXPECT_EQ(o.mode, "qva77");
         EXPECT_EQ(o.args, (Args{"wallet", "--mode", "bip39"}));
       }},
      {{"--debug", "--", "--mode", "x"}, [](const Options& o) {
         // The "--" ends option parsing and is itself dropped, so "--mode x" reaches args
         // unchanged and mode stays at its default.
         EXPECT_TRUE(o.debug);
         EXPECT_EQ(o.mode, "qva77");
         EXPECT_EQ(o.args, (Args{"--mode", "x"}));
       }},
      // A lone dash is not an option.
      {{"-", "generate"}, [](const Options& o) { EXPECT_EQ(o.args, (Args{"-", "generate"})); }},
      // Flags take no separate value: "false" is the command word.
      {{"--debug", "false"}, [](const Options& o) {
         EXPECT_TRUE(o.debug);
         EXPECT_EQ(o.args, Args{"false"});
       }},
      {{"--debug=false", "-trust-proxy=1", "--dev=T", "--version"}, [](const Options& o) {
         // A boolean takes a value only through "="; "false" turns debug off, while "1" and "T"
         // both count as true.
         EXPECT_FALSE(o.debug);
         EXPECT_TRUE(o.trustProxy);
         EXPECT_TRUE(o.dev);
         EXPECT_TRUE(o.version);
       }},
      {{"--identity", "user 2", "identity"}, [](const Options& o) {
         // The identity value is one argument with a blank inside, and the option splits it into
         // the type word and the number.
         EXPECT_EQ(o.identity.Type, "user");
         EXPECT_EQ(o.identity.Value, 2);
       }},
      // A later --identity replaces an earlier one.
      {{"--identity=user 5", "-identity", "device 1000"}, [](const Options& o) {
         EXPECT_EQ(o.identity.Type, "device");
         EXPECT_EQ(o.identity.Value, 1000);
       }},
      {{"--web", "external", "--external-url", "https://a.example", "--listen=:8080", "--verify-interval", "1h30m"},
       [](const Options& o) {
         EXPECT_EQ(o.web, "external");
         EXPECT_EQ(o.externalURL, "https://a.example");
         EXPECT_EQ(o.listen, ":8080");
         // "1h30m" goes through the duration syntax and compares equal to 90min.
         EXPECT_EQ(o.verifyInterval, 90min);
       }},
      // The value after a blank is taken whatever it looks like.
      {{"--passphrase", "-not-an-option", "wallet"}, [](const Options& o) {
         // The passphrase is read through str(), and the leading dash of its value is kept as
         // text.
         EXPECT_EQ(o.passphrase.str(), "-not-an-option");
         EXPECT_EQ(o.args, Args{"wallet"});
       }},
      {{"--passphrase="}, [](const Options& o) { EXPECT_EQ(o.passphrase.str(), ""); }},
      {{"--words", "0x18", "--stretch=-2"}, [](const Options& o) {
         // Integer options accept a 0x prefix (0x18 is 24) and a sign, so a negative stretch gets
         // through parsing.
         EXPECT_EQ(o.words, 24);
         EXPECT_EQ(o.stretch, -2);
       }},
      {{"--mode", "a=b"}, [](const Options& o) { EXPECT_EQ(o.mode, "a=b"); }},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the printed argument vector labels any failure.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = ParseOptions(c.args);
    // get_if yields null when the variant holds a ParseStop; the ASSERT then prints that stop's
    // message and returns before check would dereference null.
    auto* opts = std::get_if<Options>(&result);
    ASSERT_NE(opts, nullptr) << std::get<ParseStop>(result).message;
    c.check(*opts);
  }
}

// Status 2 marks a parse error. Status 0 marks a help request that only prints the listing.
TEST(ParseOptions, RejectedArgumentVectors) {
  struct Case {
    Args args;
    int status;
    std::string firstLine;
  };
  // Error messages name the option with one dash whatever spelling was given (--bogus reports
  // -bogus). "---mode" and "-=x" are syntax errors, not unknown names. 99999999999 overflows
  // words, 1_000 is refused as malformed, "90" lacks a unit, and 0 or -5m parse but fail the
  // greater-than-zero rule. In the identity case, "002" is never read. "-help" and "--h" pass
  // WantsHelp, so the parser itself answers them with status 0.
  const Case cases[] = {
      {{"--bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"-x=1", "generate"}, 2, "flag provided but not defined: -x"},
      {{"---mode", "x"}, 2, "bad flag syntax: ---mode"},
      {{"-=x"}, 2, "bad flag syntax: -=x"},
      {{"--mode"}, 2, "flag needs an argument: -mode"},
      {{"--words", "many"}, 2, "invalid value \"many\" for flag -words: parse error"},
      {{"--words=99999999999"}, 2, "invalid value \"99999999999\" for flag -words: value out of range"},
      {{"--stretch", "1_000"}, 2, "invalid value \"1_000\" for flag -stretch: parse error"},
      {{"--debug=maybe"}, 2, "invalid boolean value \"maybe\" for -debug: parse error"},
      {{"--verify-interval", "90"}, 2, "invalid value \"90\" for flag -verify-interval: parse error"},
      {{"--verify-interval=0"}, 2, "invalid value \"0\" for flag -verify-interval: must be greater than zero"},
      {{"--verify-interval=-5m"}, 2, "invalid value \"-5m\" for flag -verify-interval: must be greater than zero"},
      // Two separate arguments: "user" alone is one word.
      {{"--identity", "user", "002", "generate"}, 2,
       "invalid value \"user\" for flag -identity: identity must be in format: user <1-999> or device <1000-9999999>"},
      {{"--identity=admin 5"}, 2, "invalid value \"admin 5\" for flag -identity: identity type must be 'user' or 'device'"},
      // Requests for help the pre-scan does not catch: listing only, status 0.
      {{"-help"}, 0, "Usage of qva77:"},
      {{"--h"}, 0, "Usage of qva77:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = ParseOptions(c.args);
    auto* stop = std::get_if<ParseStop>(&result);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->status, c.status);
    // FirstLine cuts at the first newline, so the listing that follows does not affect this
    // comparison.
    EXPECT_EQ(FirstLine(stop->message), c.firstLine);
    // Every stop shows the option listing.
    EXPECT_NE(stop->message.find("Usage of qva77:\n" + OptionListing()), std::string::npos);
  }
}

// The listing is compared whole, so the order and the spacing are both fixed. Each option has a
// two-space-indented name, followed by a type word for all but the booleans, and then a
// tab-indented help line. Only mode and verify-interval show a default, and the interval's default
// is formatted as 1h0m0s.
TEST(ParseOptions, ListingNamesEveryOptionWithHelpAndDefaults) {
  const std::string listing = OptionListing();
  const std::string expected[] = {
      "  -mode string\n    \tGeneration mode: qva77 or bip39 (default \"qva77\")\n",
      "  -identity value\n    \tIdentity in format: user <1-999> or device <1000-9999999>\n",
      "  -words int\n    \tWord count for wallet\n",
      "  -passphrase string\n    \tPassphrase for wallet/identity generation (CLI mode only)\n",
      "  -stretch int\n    \tExtra stretching factor for QVA-77\n",
      "  -debug\n    \tEnable debug output\n",
      "  -web string\n    \tWeb server mode: internal (local) or external (all interfaces)\n",
      "  -trust-proxy\n    \tTrust reverse proxy\n",
      "  -external-url string\n    \tExternal URL when behind reverse proxy e.g., https://qva.example.com\n",
      "  -listen string\n    \tCustom listen address\n",
      "  -version\n    \tShow version\n",
      "  -dev\n    \tDevelopment mode - serve frontend from disk\n",
      "  -verify-interval duration\n    \tWordlist re-verification interval (default 1h0m0s)\n",
  };
  std::string joined;
  for (const auto& e : expected) joined += e;
  // Exact equality also means the listing holds no option beyond these thirteen.
  EXPECT_EQ(listing, joined);
}

// WantsHelp matches only the exact words --help and -h, at any position, even after "--" or a
// command word. Near spellings such as -help, --h or --help=1, and an empty vector, give false.
TEST(WantsHelp, ExactFormsAnywhere) {
  EXPECT_TRUE(WantsHelp(Args{"--help"}));
  EXPECT_TRUE(WantsHelp(Args{"--mode", "bip39", "generate", "-h"}));
  EXPECT_TRUE(WantsHelp(Args{"--", "--help"}));
  EXPECT_FALSE(WantsHelp(Args{"-help", "--h", "--help=1", "help"}));
  EXPECT_FALSE(WantsHelp(Args{}));
}

// Set trims surrounding spaces and tabs and needs exactly two words. It reads the number as
// decimal, where a plus sign and leading zeros are allowed but 0x and overflow are not. It checks
// the number before the type word, which is case-sensitive. Ranges are inclusive: user 1–999 and
// device 1000–9999999, so "user -1" parses and then fails the range.
TEST(IdentityFlagTest, SetRulesAndMessages) {
  struct Case {
    std::string text;
    std::string error;  // empty when accepted
    std::string type;
    int value;
  };
  const Case cases[] = {
      {"user 1", "", "user", 1},
      {"user 999", "", "user", 999},
      {"  user\t007  ", "", "user", 7},
      {"user +5", "", "user", 5},
      {"device 1000", "", "device", 1000},
      {"device 9999999", "", "device", 9999999},
      {"user", "identity must be in format: user <1-999> or device <1000-9999999>", "", 0},
      {"user 1 2", "identity must be in format: user <1-999> or device <1000-9999999>", "", 0},
      {"", "identity must be in format: user <1-999> or device <1000-9999999>", "", 0},
      {"user x1", "invalid identity value: x1", "", 0},
      {"user 0x10", "invalid identity value: 0x10", "", 0},
      {"user 99999999999999999999", "invalid identity value: 99999999999999999999", "", 0},
      // The number is checked before the type word.
      {"admin x", "invalid identity value: x", "", 0},
      {"user 0", "user identity must be between 1 and 999", "", 0},
      {"user 1000", "user identity must be between 1 and 999", "", 0},
      {"user -1", "user identity must be between 1 and 999", "", 0},
      {"device 999", "device identity must be between 1000 and 9999999", "", 0},
      {"device 10000000", "device identity must be between 1000 and 9999999", "", 0},
      {"User 5", "identity type must be 'user' or 'device'", "", 0},
      {"server 5", "identity type must be 'user' or 'device'", "", 0},
  };
  for (const auto& c : cases) {
    // A fresh flag per case means a failed Set can be checked to leave Type empty.
    IdentityFlag flag;
    auto st = flag.Set(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(st.has_value()) << c.text << ": " << st.error().Message();
      EXPECT_EQ(flag.Type, c.type) << c.text;
      EXPECT_EQ(flag.Value, c.value) << c.text;
    } else {
      ASSERT_FALSE(st.has_value()) << c.text;
      EXPECT_EQ(st.error().Message(), c.error) << c.text;
      EXPECT_EQ(flag.Type, "") << c.text;
    }
  }
}

// A rejected value leaves the previously accepted identity in place, so Set assigns only after
// every check passes.
TEST(IdentityFlagTest, FailedSetKeepsEarlierValue) {
  IdentityFlag flag;
  ASSERT_TRUE(flag.Set("device 4242").has_value());
  EXPECT_FALSE(flag.Set("user 0").has_value());
  EXPECT_EQ(flag.Type, "device");
  EXPECT_EQ(flag.Value, 4242);
}

// String pads the number to three digits for user and to seven for device; the default flag, with
// its empty type, also prints in the device form.
TEST(IdentityFlagTest, StringPadsPerType) {
  EXPECT_EQ((IdentityFlag{"user", 7}).String(), "user 007");
  EXPECT_EQ((IdentityFlag{"device", 1000}).String(), "device 0001000");
  EXPECT_EQ((IdentityFlag{}).String(), "device 0000000");
}

// A duration is a sign followed by number-and-unit pairs, with the units ns, us or µs, ms, s, m
// and h. Fractions may omit the leading digit. Repeated units add up, so 1m1m is 2min. A bare 0
// needs no unit. For example, 1.5h is 90min and 1h0.5m is 1h30s.
TEST(Durations, ParseAcceptedForms) {
  struct Case {
    std::string text;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {"90m", 90min},
      {"1h30m", 90min},
      {"500ms", 500ms},
      {"2s", 2s},
      {"10us", 10us},
      {"10\u00b5s", 10us},
      {"7ns", 7ns},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"1h0.5m", 1h + 30s},
      {"0", 0ns},
      {"-0", 0ns},
      {"+3m", 3min},
      {"-2s", -2s},
      {"1m1m", 2min},
      {"2562047h47m16.854775807s", std::chrono::nanoseconds(INT64_MAX)},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error().Message();
    EXPECT_EQ(*d, c.want) << c.text;
  }
}

// Each message quotes the whole input. Units are case-sensitive, and a blank between the number
// and the unit becomes part of the unit, so "1 h" reports the unit " h". A unit with no number, or
// a lone ".", is an invalid duration rather than a missing unit.
TEST(Durations, ParseRejectedForms) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"90", "time: missing unit in duration \"90\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"5d", "time: unknown unit \"d\" in duration \"5d\""},
      {"1H", "time: unknown unit \"H\" in duration \"1H\""},
      {"h", "time: invalid duration \"h\""},
      {".s", "time: invalid duration \".s\""},
      {"1 h", "time: unknown unit \" h\" in duration \"1 h\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"9999999999999999999h", "time: invalid duration \"9999999999999999999h\""},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_FALSE(d.has_value()) << c.text;
    EXPECT_EQ(d.error().Message(), c.error) << c.text;
  }
}

// Zero prints as 0s, and hours always carry minutes and seconds. Durations under a second use the
// largest fitting unit among ms, µs and ns, with a fraction and no trailing zeros, so 1500us
// prints as 1.5ms.
TEST(Durations, FormatCanonicalText) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  const Case cases[] = {
      {0ns, "0s"}, {1h, "1h0m0s"}, {90s, "1m30s"}, {500ms, "500ms"}, {1500us, "1.5ms"},
      {7ns, "7ns"}, {2us, "2\u00b5s"}, {-2s, "-2s"}, {1h + 500ms, "1h0m0.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

}  // namespace
}  // namespace qva77::cli
