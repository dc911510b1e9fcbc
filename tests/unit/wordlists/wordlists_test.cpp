/*
 * Tests the wordlist package at three levels. It checks the source-tree text files against their
 * layout rules and the embedded copies and checksums manifest against those files. It also drives
 * the loading and verification functions with tampered inputs. readRepoFile reads from the source
 * directory, digest hex-encodes a SHA3-512 hash, and lines splits at line feeds. Texts starts from
 * the embedded sources and lets a case change one piece before sources() passes all four to the
 * function under test. Most tests use a fresh ListState, while ProcessState and the first
 * GetWordlistInfo test read the process-wide lists.
 */
#include "pkg/shared/wordlists/wordlists.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/util/embedded.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::wordlists {
namespace {

// Binary mode passes line endings through unchanged so the carriage-return and final-line-feed
// checks see the real bytes. A missing file reads as an empty string, which callers reject with
// ASSERT_FALSE(text.empty()).
std::string readRepoFile(const std::string& rel) {
  std::ifstream in(std::string(QVA77_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string digest(std::string_view text) { return util::HexEncode(crypto::Sha3_512(util::Bytes(text))); }

// Splits only at '\n', so a '\r' stays inside its line. A trailing line feed adds no empty entry,
// and a last line without one is kept: "a\nb\n" and "a\nb" both give {"a","b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The lambda takes unsigned char so bytes above 127 are never passed to tolower as negative
// values.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Rebuilds the exact checksum-mismatch text, so cases can compare whole messages instead of
// prefixes.
std::string checksumMessage(std::string_view name, std::string_view expected, std::string_view got) {
  return std::string(name) + " wordlist checksum mismatch:\n  expected: " + std::string(expected) +
         "\n  got:      " + std::string(got) + "\n  \u26a0\ufe0f  FILE MAY BE TAMPERED!";
}

// The length bounds are inclusive and counted in bytes.
struct NameListCase {
  const char* file;
  std::size_t minLen, maxLen;
};

class NameListTest : public ::testing::TestWithParam<NameListCase> {};

// Each name file must end in a line feed, contain no carriage return and hold exactly 9000
// entries. Each entry is one capital letter followed by lower-case letters, within the length
// bounds. The entries must be strictly ascending in byte order and unique ignoring case.
TEST_P(NameListTest, FollowsTheListRules) {
  const auto& c = GetParam();
  const std::string text = readRepoFile(std::string("pkg/shared/wordlists/") + c.file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "must end with a line feed";
  EXPECT_EQ(text.find('\r'), std::string::npos);

  const auto entries = lines(text);
  ASSERT_EQ(entries.size(), 9000u);
  std::set<std::string> folded;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    ASSERT_GE(e.size(), c.minLen) << e;
    ASSERT_LE(e.size(), c.maxLen) << e;
    ASSERT_TRUE(e[0] >= 'A' && e[0] <= 'Z') << e;
    ASSERT_TRUE(std::all_of(e.begin() + 1, e.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; })) << e;
    if (i > 0) {
      // Strict less-than also rejects exact adjacent repeats. The folded set catches repeats that
      // differ only in case, which byte order can place far apart.
      ASSERT_LT(entries[i - 1], e) << "not ascending at line " << i + 1;
    }
    ASSERT_TRUE(folded.insert(lower(e)).second) << "duplicate ignoring case: " << e;
  }
}

// Test names use the first eight characters of the file name, giving "firstnam" and "lastname".
INSTANTIATE_TEST_SUITE_P(Files, NameListTest,
                         ::testing::Values(NameListCase{"firstname.txt", 5, 7}, NameListCase{"lastname.txt", 6, 9}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 8); });

// Unlike the name files, this file must not end in a line feed, and it allows only lower-case
// letters across 2048 entries.
TEST(WordlistFiles, FingerprintListIsLowerCaseWithoutTrailingLineFeed) {
  const std::string text = readRepoFile("pkg/shared/wordlists/fingerprint.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  const auto entries = lines(text);
  ASSERT_EQ(entries.size(), 2048u);
  EXPECT_EQ(entries.front(), "abandon");
  EXPECT_EQ(entries.back(), "zoo");
  for (const auto& e : entries) {
    ASSERT_TRUE(!e.empty() && std::all_of(e.begin(), e.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; })) << e;
  }
}

// The embedded blobs must equal the source files byte for byte, so a digest computed on one holds
// for the other.
TEST(WordlistFiles, EmbeddedBytesEqualRepositoryFiles) {
  for (const char* name : {"firstname.txt", "lastname.txt", "fingerprint.txt", "checksums.json"}) {
    const auto* f = util::FindEmbedded(util::embedded_wordlists(), name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->data, readRepoFile(std::string("pkg/shared/wordlists/") + name)) << name;
  }
}

TEST(WordlistFiles, ManifestLayoutAndDigests) {
  const std::string text = readRepoFile("pkg/shared/wordlists/checksums.json");
  const auto manifest = nlohmann::ordered_json::parse(text);
  // Member order and two-space indentation, byte for byte.
  EXPECT_EQ(manifest.dump(2) + "\n", text);

  // Top-level keys must come in firstname, lastname, fingerprint order, and each entry's members
  // in file, algorithm, checksum, count order. Each checksum must be the digest of the file its
  // key names.
  std::vector<std::string> keys;
  for (const auto& [key, _] : manifest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"firstname", "lastname", "fingerprint"}));

  const std::map<std::string, int> counts{{"firstname", 9000}, {"lastname", 9000}, {"fingerprint", 2048}};
  for (const auto& [key, entry] : manifest.items()) {
    std::vector<std::string> members;
    for (const auto& [m, _] : entry.items()) members.push_back(m);
    EXPECT_EQ(members, (std::vector<std::string>{"file", "algorithm", "checksum", "count"}));
    EXPECT_EQ(entry["file"], "pkg/shared/wordlists/" + key + ".txt");
    EXPECT_EQ(entry["algorithm"], "SHA3-512");
    EXPECT_EQ(entry["checksum"], digest(readRepoFile("pkg/shared/wordlists/" + key + ".txt")));
    EXPECT_EQ(entry["count"], counts.at(key));
  }
}

// Splits at any run of spaces, tabs, carriage returns and line feeds, so blank lines and leading
// spaces yield no empty words. The digest is taken over the raw text, "\r" included.
TEST(LoadAndVerify, SplitsAtWhiteSpaceRuns) {
  const std::string text = "Alpha Beta\tGamma\r\nDelta\n\n  Epsilon\n";
  auto words = loadAndVerify("x", text, {"", "SHA3-512", digest(text), 5});
  ASSERT_TRUE(words) << words.error().Message();
  EXPECT_EQ(*words, (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
}

// The rows show the order of checks: an exact digest comparison first, then the word count, then
// duplicates in text order. Words that differ only in case are distinct, and the file and
// algorithm fields are never read.
TEST(LoadAndVerify, ReportsTheFirstFailingStepWithItsMessage) {
  const std::string good = "Abc\nAbd\nAbe\n";
  const std::string dup = "Abc\nAbd\nAbc\n";
  const std::string caseOnly = "Abc\nabc\nABC\n";
  const std::string adjacent = "Abc\nAbc\nAbd\n";
  const std::string twoDups = "Zed\nAbc\nZed\nAbc\n";
  struct Case {
    const char* what;
    std::string content;
    ListChecksum expected;
    std::string message;  // empty: success
  };
  // The same hex value in upper case still mismatches, which shows the digest comparison is
  // case-sensitive.
  std::string upper = digest(good);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::vector<Case> cases = {
      {"upper-case digest", good, {"", "SHA3-512", upper, 3}, checksumMessage("firstname", upper, digest(good))},
      {"digest of other text", good, {"", "SHA3-512", digest(dup), 3},
       checksumMessage("firstname", digest(dup), digest(good))},
      {"bad digest and bad count: digest first", good, {"", "SHA3-512", "00", 7},
       checksumMessage("firstname", "00", digest(good))},
      {"count off with matching digest", good, {"", "SHA3-512", digest(good), 4},
       "firstname wordlist count mismatch: expected 4, got 3"},
      {"duplicate and bad count: count first", dup, {"", "SHA3-512", digest(dup), 2},
       "firstname wordlist count mismatch: expected 2, got 3"},
      {"duplicate", dup, {"", "SHA3-512", digest(dup), 3}, "firstname wordlist contains duplicate: Abc"},
      {"adjacent duplicate in ascending text", adjacent, {"", "SHA3-512", digest(adjacent), 3},
       "firstname wordlist contains duplicate: Abc"},
      {"first repeated word in text order", twoDups, {"", "SHA3-512", digest(twoDups), 4},
       "firstname wordlist contains duplicate: Zed"},
      {"names differing in case only are distinct", caseOnly, {"", "SHA3-512", digest(caseOnly), 3}, ""},
      {"algorithm and file are not consulted", good, {"elsewhere.txt", "MD5", digest(good), 3}, ""},
  };
  for (const auto& c : cases) {
    auto r = loadAndVerify("firstname", c.content, c.expected);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Message(), c.message) << c.what;
    }
  }
}

// Holds tampered copies of the embedded texts for one test.
struct Texts {
  std::string firstname, lastname, fingerprint;
  nlohmann::ordered_json manifest;
  std::string manifestText;  // when set, used instead of the manifest object
  // Keeps the manifest text built by sources() for as long as this Texts object lives.
  std::string dumped;

  // Parses the manifest so cases can edit single fields in place.
  Texts() {
    const auto s = EmbeddedSources();
    firstname = s.firstname;
    lastname = s.lastname;
    fingerprint = s.fingerprint;
    manifest = nlohmann::ordered_json::parse(s.manifest);
  }
  // A non-empty manifestText replaces the dumped object, which is how malformed JSON is fed in.
  // Because manifest is ordered_json, dump keeps the original member order.
  Sources sources() {
    dumped = manifestText.empty() ? manifest.dump(2) : manifestText;
    return {firstname, lastname, fingerprint, dumped};
  }
};

// VerifyWordlists checks the lists as firstname, lastname, fingerprint and reports the first
// failure. Renaming the algorithm or file has no effect. A count stored as a string is a parse
// failure, not a count mismatch, and ListsVerified ends true only on success.
TEST(VerifyWordlists, TamperedInputs) {
  struct Case {
    const char* what;
    std::function<void(Texts&)> tamper;
    std::string message;  // empty: success; a trailing '*' matches a prefix
  };
  // Read from an untouched manifest, so the expected message names the digest the manifest still
  // holds after the lastname text changed.
  const std::string lastDigest = Texts().manifest["lastname"]["checksum"];
  const std::vector<Case> cases = {
      {"untouched", [](Texts&) {}, ""},
      {"algorithm renamed", [](Texts& t) { t.manifest["fingerprint"]["algorithm"] = "SHA-256"; }, ""},
      {"file renamed", [](Texts& t) { t.manifest["firstname"]["file"] = "/etc/passwd"; }, ""},
      {"fingerprint count wrong",
       [](Texts& t) { t.manifest["fingerprint"]["count"] = 2047; },
       "fingerprint wordlist count mismatch: expected 2047, got 2048"},
      {"lastname text changed",
       [](Texts& t) { t.lastname[0] = 'Z'; },
       checksumMessage("lastname", lastDigest, digest("Z" + Texts().lastname.substr(1)))},
      {"two lists changed: first one reported",
       [](Texts& t) {
         // lastname is changed first, yet firstname is reported, so the report follows check order
         // rather than edit order.
         t.lastname += "Extra\n";
         t.firstname += "Extra\n";
       },
       "firstname wordlist checksum mismatch:*"},
      {"manifest not JSON", [](Texts& t) { t.manifestText = "{"; }, "failed to parse checksums: *"},
      {"count of wrong type", [](Texts& t) { t.manifest["lastname"]["count"] = "9000"; },
       "failed to parse checksums: *"},
  };
  for (const auto& c : cases) {
    Texts t;
    c.tamper(t);
    ListState state;
    auto r = VerifyWordlists(state, t.sources());
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().Message();
      EXPECT_TRUE(state.ListsVerified) << c.what;
    } else if (c.message.back() == '*') {
      ASSERT_FALSE(r) << c.what;
      EXPECT_TRUE(r.error().Message().starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.what << ": " << r.error().Message();
      EXPECT_FALSE(state.ListsVerified) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Message(), c.message) << c.what;
      EXPECT_FALSE(state.ListsVerified) << c.what;
    }
    // Re-verification never loads lists.
    EXPECT_TRUE(state.FirstNames.empty() && state.FingerprintWords.empty()) << c.what;
  }
}

// The parser's own error is kept as Cause, and its message is appended after "failed to parse
// checksums: ".
TEST(VerifyWordlists, ParseFailureKeepsTheParserErrorAsCause) {
  Texts t;
  t.manifestText = "[1, 2";
  ListState state;
  auto r = VerifyWordlists(state, t.sources());
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Message(), "failed to parse checksums: " + r.error().Cause()->Message());
}

// After a successful load, a later failing VerifyWordlists leaves ListsVerified true and the
// loaded names unchanged.
TEST(VerifyWordlists, FailureAfterLoadKeepsListsAndVerifiedFlag) {
  Texts t;
  ListState state;
  ASSERT_TRUE(loadAndVerifyAll(state, t.sources()));
  const auto names = state.FirstNames;
  // The file ends in a line feed, so dropping the last byte changes the digest but not the word
  // count.
  t.firstname.pop_back();
  ASSERT_FALSE(VerifyWordlists(state, t.sources()));
  EXPECT_TRUE(state.ListsVerified);
  EXPECT_EQ(state.FirstNames, names);
}

// A failure on the third list still leaves the parsed manifest in LoadedChecksums, but no list is
// stored, not even the two that passed.
TEST(LoadAndVerifyAll, StoresNothingButTheManifestOnFailure) {
  Texts t;
  t.fingerprint += "\n";
  ListState state;
  auto r = loadAndVerifyAll(state, t.sources());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("fingerprint wordlist checksum mismatch:"));
  EXPECT_TRUE(state.FirstNames.empty());
  EXPECT_TRUE(state.LastNames.empty());
  EXPECT_TRUE(state.FingerprintWords.empty());
  EXPECT_FALSE(state.ListsVerified);
  EXPECT_EQ(state.LoadedChecksums.Fingerprint.Count, 2048);
}

// On a state that was never verified, GetWordlistChecksums verifies first and then returns the
// manifest entries. With lastname emptied, the verification error comes back instead.
TEST(GetWordlistChecksums, VerifiesFirstWhenNothingWasVerified) {
  Texts t;
  ListState state;
  auto c = GetWordlistChecksums(state, t.sources());  // must not deadlock on its own lock
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_TRUE(state.ListsVerified);
  EXPECT_EQ(c->Lastname.Checksum, t.manifest["lastname"]["checksum"]);
  EXPECT_EQ(c->Fingerprint.File, "pkg/shared/wordlists/fingerprint.txt");

  ListState broken;
  t.lastname.clear();
  auto bad = GetWordlistChecksums(broken, t.sources());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("lastname wordlist checksum mismatch:"));
}

// Checks the process-wide lists against the source files, pinning the first and last names and one
// fingerprint word at a fixed index.
TEST(ProcessState, LoadedBeforeMain) {
  EXPECT_TRUE(ListsVerified);
  ASSERT_EQ(FirstNames.size(), 9000u);
  ASSERT_EQ(LastNames.size(), 9000u);
  ASSERT_EQ(FingerprintWords.size(), 2048u);
  EXPECT_EQ(FirstNames.front(), lines(readRepoFile("pkg/shared/wordlists/firstname.txt")).front());
  EXPECT_EQ(LastNames.back(), lines(readRepoFile("pkg/shared/wordlists/lastname.txt")).back());
  EXPECT_EQ(FingerprintWords[1233], "olive");
}

// Uses the process-wide state, so each reported count equals the size of a loaded list.
TEST(GetWordlistInfo, ReportsLoadedCountsAndManifestEntries) {
  auto info = GetWordlistInfo();
  ASSERT_TRUE(info) << info.error().Message();
  ASSERT_EQ(info->size(), 3u);
  const auto manifest = nlohmann::json::parse(readRepoFile("pkg/shared/wordlists/checksums.json"));
  const std::map<std::string, int> counts{{"firstname", 9000}, {"lastname", 9000}, {"fingerprint", 2048}};
  for (const auto& [key, count] : counts) {
    const auto& e = info->at(key);
    EXPECT_EQ(e.count, count) << key;
    EXPECT_EQ(e.algorithm, "SHA3-512") << key;
    EXPECT_EQ(e.checksum, manifest[key]["checksum"]) << key;
  }
}

// On a fresh state the info call verifies without loading. A corrupted manifest checksum then
// makes the call return the verification error unchanged.
TEST(GetWordlistInfo, CountsComeFromTheLoadedListsAndErrorsPassThrough) {
  Texts t;
  ListState verifiedOnly;
  auto info = GetWordlistInfo(verifiedOnly, t.sources());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("firstname").count, 0);  // verification alone loads nothing

  t.manifest["lastname"]["checksum"] = "0";
  auto bad = GetWordlistInfo(verifiedOnly, t.sources());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("lastname wordlist checksum mismatch:"));
}

}  // namespace
}  // namespace qva77::wordlists
