/*
 * Turns the program's arguments into an Options value or, when parsing must stop, into a ParseStop
 * that carries an exit status and text. ParseOptions walks the arguments from left to right and
 * looks each name up in a table of OptionDef rows that is built once. It hands the value text to
 * that row's setter, which parses it with parseInteger, parseBool, ParseDuration or
 * IdentityFlag::Set and writes one Options field. A failed setter or an unknown name becomes a
 * rejection that carries the usage listing built from the same table. FormatDuration turns a
 * duration back into text and supplies the verify-interval default shown in that listing.
 */
#include "internal/qva77/cli/options.hpp"

#include <cctype>
#include <climits>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "internal/qva77/terminal/display.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::cli {

namespace {

constexpr std::string_view kIdentityFormatError =
    "identity must be in format: user <1-999> or device <1000-9999999>";
constexpr std::string_view kIdentityValueError = "invalid identity value: {}";
constexpr std::string_view kUserRangeError = "user identity must be between 1 and 999";
constexpr std::string_view kDeviceRangeError = "device identity must be between 1000 and 9999999";
constexpr std::string_view kIdentityTypeError = "identity type must be 'user' or 'device'";

// Messages for ParseOptions rejections; the {} slots take the raw argument, the option name, a
// quoted value and the setter's error text.
constexpr std::string_view kBadSyntax = "bad flag syntax: {}";
constexpr std::string_view kNotDefined = "flag provided but not defined: -{}";
constexpr std::string_view kBadBool = "invalid boolean value {} for -{}: {}";
constexpr std::string_view kNeedsArgument = "flag needs an argument: -{}";
constexpr std::string_view kBadValue = "invalid value {} for flag -{}: {}";
constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";
constexpr std::string_view kNotPositive = "must be greater than zero";
constexpr std::string_view kUsageHeader = "Usage of qva77:\n";

// Each of these quotes the whole input text; only the unknown-unit message also names the
// offending unit.
constexpr std::string_view kInvalidDuration = "time: invalid duration {}";
constexpr std::string_view kMissingUnit = "time: missing unit in duration {}";
constexpr std::string_view kUnknownUnit = "time: unknown unit {} in duration {}";

// Inclusive ranges checked in IdentityFlag::Set before narrowing to int; their widths, 3 and 7
// digits, match the zero padding in IdentityFlag::String.
constexpr int kMinUserIndex = 1, kMaxUserIndex = 999;
constexpr int kMinDeviceID = 1000, kMaxDeviceID = 9999999;

// Kind decides two things: whether ParseOptions may take the value from the next argument (every
// kind but Flag), and which type word OptionListing prints.
enum class Kind { Text, Integer, Flag, Duration, Identity };

// One row of the option table; set parses the value text, writes one Options field and returns a
// failed Status for text it rejects.
struct OptionDef {
  std::string_view name;
  Kind kind;
  std::string help;
  std::string defaultText;  // shown in the listing when not empty
  std::function<util::Status(Options&, std::string_view)> set;
};

// Matches the six ASCII whitespace bytes by value, so the result does not depend on the C locale.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Splits on runs of whitespace and drops empty pieces, so "  user\t5 " gives ["user", "5"]; the
// pieces view the input and must not outlive it.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A plain signed decimal: optional sign, then digits only.
std::optional<long long> parseDecimal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stops before v * 10 + 9 could wrap; this bound only rejects numbers far beyond the long long
    // range that is checked next anyway.
    if (v > (ULLONG_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // A negative value may reach one past LLONG_MAX, so "-9223372036854775808" is accepted while the
  // same digits without a sign are not.
  unsigned long long limit = neg ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
  if (v > limit) return std::nullopt;
  // 0 - v wraps in unsigned arithmetic, so the most negative value converts without a signed
  // overflow.
  return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

// An integer option value: sign, then decimal or a 0x/0o/0b/0 prefixed
// number; underscores may separate digits when a prefix is present. The
// result must fit the program's int.
util::Result<std::int64_t> parseInteger(std::string_view s) {
  auto bad = [] { return util::Fail(std::string(kParseError)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  // A leading 0 followed by anything selects a base: 0x hex, 0b binary, 0o octal, and a bare 0
  // octal with only the 0 dropped. So "017" and "0o17" both give 15, and "09" fails because 9 is
  // not an octal digit. A lone "0" is too short for a prefix and parses as decimal.
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'x') base = 16, s.remove_prefix(2);
    else if (p == 'b') base = 2, s.remove_prefix(2);
    else if (p == 'o') base = 8, s.remove_prefix(2);
    else base = 8, s.remove_prefix(1);
    prefixed = true;
  }
  // "0x", or a lone sign, leaves nothing to read and is a parse error.
  if (s.empty()) return bad();
  unsigned long long v = 0;
  bool lastUnderscore = true;  // a leading underscore is fine right after a prefix only
  if (prefixed) lastUnderscore = false;
  bool overflow = false;
  for (char c : s) {
    if (c == '_') {
      // Underscores need a prefix and may not follow another underscore: "0x_ff_00" gives 65280,
      // while "1_000" and "0x__1" fail.
      if (!prefixed || lastUnderscore) return bad();
      lastUnderscore = true;
      continue;
    }
    lastUnderscore = false;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else return bad();
    // Letters count as digits 10 to 35 in either case, and any digit at or above the base fails,
    // so "0b12" is a parse error.
    if (digit >= base) return bad();
    // On overflow the loop keeps going instead of returning, so a bad character later in the text
    // still reports a parse error rather than a range error.
    if (v > (ULLONG_MAX - static_cast<unsigned>(digit)) / static_cast<unsigned>(base)) overflow = true;
    else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  // Rejects a trailing underscore, and also "0x_", whose only character is an underscore.
  if (lastUnderscore) return bad();
  // The negative bound is one larger than INT_MAX, so with a 32-bit int "-2147483648" is accepted
  // and "2147483648" gives kRangeError.
  unsigned long long limit = neg ? static_cast<unsigned long long>(-static_cast<long long>(INT_MIN)) : INT_MAX;
  if (overflow || v > limit) return util::Fail(std::string(kRangeError));
  return neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// Accepts exactly these twelve spellings; anything else, such as "yes" or "TRue", fails.
util::Result<bool> parseBool(std::string_view s) {
  for (auto t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (auto f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return util::Fail(std::string(kParseError));
}

// The function-local static builds the table once, on first use, and ParseOptions and
// OptionListing share it; rows are found by name, and their order is the order of the listing.
const std::vector<OptionDef>& optionTable() {
  static const std::vector<OptionDef> table = [] {
    std::vector<OptionDef> t;
    // text, integer and flag each turn a pointer to an Options member into a setter, so each row
    // only has to name its field.
    auto text = [](std::string Options::*field) {
      return [field](Options& o, std::string_view v) -> util::Status {
        o.*field = std::string(v);
        return {};
      };
    };
    auto integer = [](std::int64_t Options::*field) {
      return [field](Options& o, std::string_view v) -> util::Status {
        auto n = parseInteger(v);
        if (!n) return std::unexpected(n.error());
        o.*field = *n;
        return {};
      };
    };
    auto flag = [](bool Options::*field) {
      return [field](Options& o, std::string_view v) -> util::Status {
        auto b = parseBool(v);
        if (!b) return std::unexpected(b.error());
        o.*field = *b;
        return {};
      };
    };
    // defaultText is only shown in the listing; the values that actually apply are the member
    // initialisers of Options.
    t.push_back({"mode", Kind::Text, "Generation mode: qva77 or bip39", "\"qva77\"", text(&Options::mode)});
    // The whole value, such as "user 5", must arrive as one argument, because IdentityFlag::Set
    // splits it itself.
    t.push_back({"identity", Kind::Identity, "Identity in format: user <1-999> or device <1000-9999999>", "",
                 [](Options& o, std::string_view v) { return o.identity.Set(v); }});
    t.push_back({"words", Kind::Integer, "Word count for wallet", "", integer(&Options::words)});
    t.push_back({"passphrase", Kind::Text, "Passphrase for wallet/identity generation (CLI mode only)", "",
                 [](Options& o, std::string_view v) -> util::Status {
                   o.passphrase = util::SecretString(v);
                   return {};
                 }});
    t.push_back({"stretch", Kind::Integer, "Extra stretching factor for QVA-77", "", integer(&Options::stretch)});
    t.push_back({"debug", Kind::Flag, "Enable debug output", "", flag(&Options::debug)});
    t.push_back({"web", Kind::Text, "Web server mode: internal (local) or external (all interfaces)", "",
                 text(&Options::web)});
    t.push_back({"trust-proxy", Kind::Flag, "Trust reverse proxy", "", flag(&Options::trustProxy)});
    t.push_back({"external-url", Kind::Text,
                 fmt::format("External URL when behind reverse proxy e.g., {}", terminal::ExampleExternalURL), "",
                 text(&Options::externalURL)});
    t.push_back({"listen", Kind::Text, "Custom listen address", "", text(&Options::listen)});
    t.push_back({"version", Kind::Flag, "Show version", "", flag(&Options::version)});
    t.push_back({"dev", Kind::Flag, "Development mode - serve frontend from disk", "", flag(&Options::dev)});
    // The listing shows FormatDuration of one hour, "1h0m0s"; any error text from ParseDuration is
    // replaced by kParseError.
    t.push_back({"verify-interval", Kind::Duration, "Wordlist re-verification interval",
                 FormatDuration(std::chrono::hours(1)), [](Options& o, std::string_view v) -> util::Status {
                   auto d = ParseDuration(v);
                   if (!d) return util::Fail(std::string(kParseError));
                   // A ticker cannot run with a period of zero or less.
                   if (d->count() <= 0) return util::Fail(std::string(kNotPositive));
                   o.verifyInterval = *d;
                   return {};
                 }});
    return t;
  }();
  return table;
}

// Flag gets an empty word, so OptionListing prints no type after a flag's name.
std::string_view typeName(Kind kind) {
  switch (kind) {
    case Kind::Text: return "string";
    case Kind::Integer: return "int";
    case Kind::Duration: return "duration";
    case Kind::Identity: return "value";
    case Kind::Flag: break;
  }
  return "";
}

// Status 2 with the message, followed by the usage header and the full listing, meant for standard
// error.
ParseStop rejection(std::string message) {
  return ParseStop{2, fmt::format("{}\n{}{}", message, kUsageHeader, OptionListing())};
}

}  // namespace

// Accepts exactly two whitespace-separated words. The number goes through parseDecimal, so "user
// 0x5" and "user 1_0" are value errors. Type and Value change only on success, and the range
// checks run on the long long before narrowing, so "device 99999999999" fails the range check. The
// type words are case-sensitive.
util::Status IdentityFlag::Set(std::string_view text) {
  auto words = fields(text);
  if (words.size() != 2) return util::Fail(std::string(kIdentityFormatError));
  auto number = parseDecimal(words[1]);
  if (!number) return util::Failf(fmt::runtime(kIdentityValueError), words[1]);
  long long n = *number;
  if (words[0] == "user") {
    if (n < kMinUserIndex || n > kMaxUserIndex) return util::Fail(std::string(kUserRangeError));
    Type = "user";
    Value = static_cast<int>(n);
    return {};
  }
  if (words[0] == "device") {
    if (n < kMinDeviceID || n > kMaxDeviceID) return util::Fail(std::string(kDeviceRangeError));
    Type = "device";
    Value = static_cast<int>(n);
    return {};
  }
  return util::Fail(std::string(kIdentityTypeError));
}

// Pads users to three digits and devices to seven, so user 5 prints "user 005"; any Type other
// than "user", the empty default included, prints as a device.
std::string IdentityFlag::String() const {
  if (Type == "user") return fmt::format("user {:03d}", Value);
  return fmt::format("device {:07d}", Value);
}

util::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string quoted = util::Quote(text);
  auto invalid = [&] { return util::Failf(fmt::runtime(kInvalidDuration), quoted); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only an exact "0", with or without a sign, may omit the unit; "5" gets the missing-unit error.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  using u128 = unsigned __int128;
  // A negative total may reach 2^63, so the int64 minimum can be produced.
  const u128 limit = neg ? (u128(1) << 63) : (u128(1) << 63) - 1;
  u128 total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    u128 whole = 0;
    std::size_t wholeDigits = 0;
    while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      whole = whole * 10 + static_cast<unsigned>(s[0] - '0');
      // Checked after each digit, so the whole part is rejected as soon as it passes the limit.
      if (whole > limit) return invalid();
      s.remove_prefix(1);
      ++wholeDigits;
    }
    u128 frac = 0, scale = 1;
    std::size_t fracDigits = 0;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        // Digits past nanosecond-of-an-hour precision change nothing.
        if (fracDigits < 30) {
          frac = frac * 10 + static_cast<unsigned>(s[0] - '0');
          scale *= 10;
        }
        s.remove_prefix(1);
        ++fracDigits;
      }
    }
    // Needs at least one digit on either side of the point: ".5s" and "5.s" are accepted, ".s" is
    // not.
    if (wholeDigits == 0 && fracDigits == 0) return invalid();
    // The unit is every character up to the next digit or point, so "1hour" reports the unknown
    // unit "hour".
    std::size_t unitLen = 0;
    while (unitLen < s.size() && s[unitLen] != '.' && !(s[unitLen] >= '0' && s[unitLen] <= '9')) ++unitLen;
    std::string_view unit = s.substr(0, unitLen);
    s.remove_prefix(unitLen);
    if (unit.empty()) return util::Failf(fmt::runtime(kMissingUnit), quoted);
    u128 ns;
    if (unit == "ns") ns = 1;
    else if (unit == "us" || unit == "\u00B5s" || unit == "\u03BCs") ns = 1000;
    else if (unit == "ms") ns = 1000000;
    else if (unit == "s") ns = 1000000000;
    else if (unit == "m") ns = 60ULL * 1000000000;
    else if (unit == "h") ns = 3600ULL * 1000000000;
    else return util::Failf(fmt::runtime(kUnknownUnit), util::Quote(unit), quoted);
    total += whole * ns + frac * ns / scale;
    // Checked after each segment, so the limit also applies to the running sum.
    if (total > limit) return invalid();
  }
  // Negating total - 1 and then subtracting 1 turns a magnitude of 2^63 into the int64 minimum
  // without overflowing.
  auto count = neg ? -static_cast<std::int64_t>(total - 1) - 1 : static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(count);
}

// Formats the magnitude and then prefixes a minus sign; the unsigned negation also covers the
// int64 minimum. Below one second a single unit is chosen. From one second up, minutes appear once
// the duration reaches a minute and hours once it reaches an hour, so one hour is "1h0m0s" and 90
// s is "1m30s".
std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  auto withFraction = [](unsigned long long v, unsigned long long unit, std::string_view suffix) {
    std::string s = std::to_string(v / unit);
    unsigned long long rest = v % unit;
    if (rest) {
      // Adding unit before converting and dropping the first character pads the remainder to the
      // unit's digit count: for v = 1500000 with unit 1e6, "1500000" becomes "500000", then
      // trimming gives "5" and the result "1.5ms".
      std::string frac = std::to_string(rest + unit).substr(1);  // zero-padded
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      s += "." + frac;
    }
    return s + std::string(suffix);
  };
  std::string out;
  if (u < 1000ULL) out = std::to_string(u) + "ns";
  else if (u < 1000000ULL) out = withFraction(u, 1000ULL, "\u00B5s");
  else if (u < 1000000000ULL) out = withFraction(u, 1000000ULL, "ms");
  else {
    // The seconds are the remainder within the current minute: 3661 s leaves 1 s here with 61
    // minutes, printed as "1h1m1s".
    unsigned long long secondsNs = u % 60000000000ULL;
    unsigned long long minutes = u / 60000000000ULL;
    out = withFraction(secondsNs, 1000000000ULL, "s");
    if (minutes) {
      out = (minutes >= 60 ? fmt::format("{}h{}m", minutes / 60, minutes % 60) : fmt::format("{}m", minutes)) + out;
    }
  }
  return neg ? "-" + out : out;
}

// Scans every argument, including those after "--" and option values, so "-passphrase -h" also
// counts as a request for help.
bool WantsHelp(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

std::string OptionListing() {
  std::string out;
  for (const auto& def : optionTable()) {
    std::string line = fmt::format("  -{}", def.name);
    auto type = typeName(def.kind);
    if (!type.empty()) line += fmt::format(" {}", type);
    // Only a one-letter name without a type fits in four characters and keeps its help on the same
    // line; every name in the table is longer, so each help text goes on its own indented line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += def.help;
    if (!def.defaultText.empty()) line += fmt::format(" (default {})", def.defaultText);
    out += line + "\n";
  }
  return out;
}

// Options take effect in argument order, and a repeated option overwrites the earlier value.
// Parsing stops at the first argument that is not an option or after consuming "--"; everything
// from there on goes to opts.args.
std::variant<Options, ParseStop> ParseOptions(std::span<const std::string> args) {
  Options opts;
  std::size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // A lone "-", or any word without a leading dash, ends the options and stays in args.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        ++i;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    // Rejects a third dash or a name that starts with '=', such as "---x" or "-=1".
    if (name.empty() || name[0] == '-' || name[0] == '=') return rejection(fmt::format(fmt::runtime(kBadSyntax), arg));
    ++i;
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '='. The value may be empty, so "-mode=" sets mode to the empty string.
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const OptionDef* def = nullptr;
    // A linear scan of the table; the names are unique there, so at most one row matches.
    for (const auto& d : optionTable())
      if (d.name == name) def = &d;
    if (!def) {
      // help and h are not rows of the table, so they are only reached as unknown names. They end
      // parsing with status 0 and the listing, without an error line.
      if (name == "help" || name == "h") return ParseStop{0, fmt::format("{}{}", kUsageHeader, OptionListing())};
      return rejection(fmt::format(fmt::runtime(kNotDefined), name));
    }
    // A flag never takes the next argument: "-debug false" sets debug to true, and "false" ends
    // the options as the first positional argument.
    if (def->kind == Kind::Flag) {
      if (auto st = def->set(opts, hasValue ? value : "true"); !st)
        return rejection(fmt::format(fmt::runtime(kBadBool), util::Quote(value), name, st.error().Message()));
      continue;
    }
    // Every other kind takes the next argument even when it starts with a dash, so "-mode -debug"
    // sets mode to "-debug".
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) return rejection(fmt::format(fmt::runtime(kNeedsArgument), name));
    if (auto st = def->set(opts, value); !st)
      return rejection(fmt::format(fmt::runtime(kBadValue), util::Quote(value), name, st.error().Message()));
  }
  // i points past the last consumed argument, so the command word and its arguments are kept as
  // given.
  opts.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return opts;
}

}  // namespace qva77::cli
