/*
 * Loads the three embedded word lists and checks each against a JSON manifest before anything uses
 * them. The manifest text is parsed into Checksums. Each list text is then checked in turn: first
 * its SHA3-512 digest, then its word count, then that no word repeats. The first failure ends the
 * run. loadAndVerifyAll publishes the words into a ListState, while VerifyWordlists repeats the
 * checks and discards them. Every write to the state happens under its exclusive lock, and a
 * static initialiser runs the full load on the process-wide Lists before main.
 */
#include "pkg/shared/wordlists/wordlists.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/util/embedded.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::wordlists {

namespace {

constexpr std::string_view kFirstnameKey = "firstname";
constexpr std::string_view kLastnameKey = "lastname";
constexpr std::string_view kFingerprintKey = "fingerprint";

constexpr std::string_view kFirstnameFile = "firstname.txt";
constexpr std::string_view kLastnameFile = "lastname.txt";
constexpr std::string_view kFingerprintFile = "fingerprint.txt";
constexpr std::string_view kManifestFile = "checksums.json";

constexpr std::string_view kParseFailedContext = "failed to parse checksums";
constexpr auto kChecksumMismatch =
    "{} wordlist checksum mismatch:\n  expected: {}\n  got:      {}\n  \u26a0\ufe0f  FILE MAY BE TAMPERED!";
constexpr auto kCountMismatch = "{} wordlist count mismatch: expected {}, got {}";
constexpr auto kDuplicate = "{} wordlist contains duplicate: {}";
constexpr auto kInitWarning = "\u26a0\ufe0f  Warning: Wordlist verification failed at init: {}\n";

// A name absent from the embedded table yields an empty view, so it then fails like any empty text
// would.
std::string_view embedded(std::string_view name) {
  const auto* f = util::FindEmbedded(util::embedded_wordlists(), name);
  return f ? f->data : std::string_view{};
}

// Only the six ASCII whitespace bytes count as separators, independent of locale, so multi-byte
// UTF-8 spaces stay inside a word here.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Runs of separators collapse and leading or trailing ones are skipped, so "a  b\n" gives ["a",
// "b"] and a blank text gives no words; the views point into text, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> words;
  // One word per line is the expected layout, so the newline count plus one is a reservation
  // estimate, not a limit.
  words.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The checks of loadAndVerify; the words point into content. Re-verification
// uses this directly, as it discards the words anyway.
util::Result<std::vector<std::string_view>> checkList(std::string_view name, std::string_view content,
                                                      const ListChecksum& expected) {
  // The digest covers the raw bytes, line endings and blanks included, so a change in whitespace
  // alone fails here even if the words are unchanged; the comparison is an exact string match.
  const std::string got = util::HexEncode(crypto::Sha3_512(util::Bytes(content)));
  if (got != expected.Checksum) return util::Failf(kChecksumMismatch, name, expected.Checksum, got);

  auto words = splitFields(content);
  // A negative count is rejected before the cast, because casting -1 to size_t would produce a
  // huge value instead of a mismatch.
  if (expected.Count < 0 || words.size() != static_cast<std::size_t>(expected.Count)) {
    return util::Failf(kCountMismatch, name, expected.Count, words.size());
  }

  // The lists are kept in ascending order, and a strictly ascending list has
  // no duplicates: that check costs one pass and no allocation.
  if (std::adjacent_find(words.begin(), words.end(), std::greater_equal<>()) == words.end()) return words;
  // Reached only when some neighbour pair is not strictly ascending: ["a","b","b"] stops at b >= b
  // and the set then reports "b", while an unsorted but distinct list such as ["b","a"] passes.
  std::unordered_set<std::string_view> seen;
  seen.reserve(words.size());
  for (const auto w : words) {
    if (!seen.insert(w).second) return util::Failf(kDuplicate, name, w);
  }
  return words;
}

// Missing members keep their zero value; a member of the wrong type is an error.
util::Result<ListChecksum> parseEntry(const nlohmann::json& root, std::string_view key) {
  // A default entry has an empty Checksum and Count 0, so a list whose entry is absent then fails
  // the digest comparison in checkList.
  ListChecksum entry;
  auto it = root.find(key);
  if (it == root.end() || it->is_null()) return entry;
  if (!it->is_object()) return util::Failf("member {} is not an object", util::Quote(key));
  auto text = [&](const char* member, std::string& out) -> util::Status {
    auto m = it->find(member);
    if (m == it->end() || m->is_null()) return {};
    if (!m->is_string()) return util::Failf("{}.{} is not a string", key, member);
    out = m->get<std::string>();
    return {};
  };
  // The three string members are read in this order and the first wrong type stops parsing.
  if (auto s = text("file", entry.File); !s) return std::unexpected(s.error());
  if (auto s = text("algorithm", entry.Algorithm); !s) return std::unexpected(s.error());
  if (auto s = text("checksum", entry.Checksum); !s) return std::unexpected(s.error());
  if (auto m = it->find("count"); m != it->end() && !m->is_null()) {
    if (!m->is_number_integer()) return util::Failf("{}.count is not an integer", key);
    auto v = m->get<long long>();
    // The value is read as long long and bounds-checked before narrowing, so 4294967296 is an
    // error instead of wrapping to 0.
    if (v < INT32_MIN || v > INT32_MAX) return util::Failf("{}.count is out of range", key);
    entry.Count = static_cast<int>(v);
  }
  return entry;
}

util::Result<Checksums> parseManifest(std::string_view manifest) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(manifest);
  } catch (const nlohmann::json::exception& e) {
    // Parse exceptions become an ordinary failure so no exception leaves this file.
    return util::Fail(e.what());
  }
  if (!root.is_object()) return util::Fail("manifest is not a JSON object");
  Checksums c;
  auto first = parseEntry(root, kFirstnameKey);
  if (!first) return std::unexpected(first.error());
  auto last = parseEntry(root, kLastnameKey);
  if (!last) return std::unexpected(last.error());
  auto finger = parseEntry(root, kFingerprintKey);
  if (!finger) return std::unexpected(finger.error());
  // Members are assigned only after all three entries parsed, so a failure never returns a partly
  // filled Checksums.
  c.Firstname = std::move(*first);
  c.Lastname = std::move(*last);
  c.Fingerprint = std::move(*finger);
  return c;
}

// The three lists in manifest order; the first failure is returned unchanged.
util::Status checkThree(const Checksums& c, const Sources& s) {
  if (auto r = checkList(kFirstnameKey, s.firstname, c.Firstname); !r) return std::unexpected(r.error());
  if (auto r = checkList(kLastnameKey, s.lastname, c.Lastname); !r) return std::unexpected(r.error());
  if (auto r = checkList(kFingerprintKey, s.fingerprint, c.Fingerprint); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// Defined before the initialisation hook below so that it is constructed first.
ListState Lists;

Sources EmbeddedSources() {
  return Sources{embedded(kFirstnameFile), embedded(kLastnameFile), embedded(kFingerprintFile),
                 embedded(kManifestFile)};
}

util::Result<Checksums> ParseChecksums(std::string_view manifest) {
  auto parsed = parseManifest(manifest);
  // Only the failure path gets the context prefix; success passes the parsed value through
  // unchanged.
  if (!parsed) return util::Wrapf(parsed.error(), kParseFailedContext);
  return parsed;
}

util::Result<std::vector<std::string>> loadAndVerify(std::string_view name, std::string_view content,
                                                     const ListChecksum& expected) {
  auto words = checkList(name, content, expected);
  if (!words) return std::unexpected(words.error());
  // The checked views point into content, so they are copied into owned strings that can outlive
  // the caller's text.
  return std::vector<std::string>(words->begin(), words->end());
}

util::Status loadAndVerifyAll(ListState& state, const Sources& sources) {
  // The exclusive lock is held across parsing and all three checks, so readers never see one list
  // replaced without the others.
  std::unique_lock lock(state.ListsLock);
  auto parsed = ParseChecksums(sources.manifest);
  if (!parsed) return std::unexpected(parsed.error());
  // The manifest is stored before the lists are checked, which is why a list failure leaves
  // LoadedChecksums new and the lists as they were.
  state.LoadedChecksums = std::move(*parsed);
  const auto& c = state.LoadedChecksums;
  auto first = loadAndVerify(kFirstnameKey, sources.firstname, c.Firstname);
  if (!first) return std::unexpected(first.error());
  auto last = loadAndVerify(kLastnameKey, sources.lastname, c.Lastname);
  if (!last) return std::unexpected(last.error());
  auto finger = loadAndVerify(kFingerprintKey, sources.fingerprint, c.Fingerprint);
  if (!finger) return std::unexpected(finger.error());
  // The lists are moved in only after all three passed, so state never holds a mix of old and new
  // lists.
  state.FirstNames = std::move(*first);
  state.LastNames = std::move(*last);
  state.FingerprintWords = std::move(*finger);
  // The flag is set last, while still holding the lock, after every member it vouches for is in
  // place.
  state.ListsVerified.store(true);
  return {};
}

util::Status loadAndVerifyAll() { return loadAndVerifyAll(Lists, EmbeddedSources()); }

util::Status VerifyWordlists(ListState& state, const Sources& sources) {
  std::unique_lock lock(state.ListsLock);
  auto parsed = ParseChecksums(sources.manifest);
  if (!parsed) return std::unexpected(parsed.error());
  state.LoadedChecksums = std::move(*parsed);
  // Unlike loadAndVerifyAll, the words are not kept, so FirstNames and its siblings do not change
  // here.
  if (auto s = checkThree(state.LoadedChecksums, sources); !s) return s;
  state.ListsVerified.store(true);
  return {};
}

util::Status VerifyWordlists() { return VerifyWordlists(Lists, EmbeddedSources()); }

util::Result<Checksums> GetWordlistChecksums(ListState& state, const Sources& sources) {
  // The flag is read without the lock; VerifyWordlists takes the exclusive lock itself, and the
  // shared lock is taken only afterwards because shared_mutex cannot be locked twice by one
  // thread.
  if (!state.ListsVerified.load()) {
    if (auto s = VerifyWordlists(state, sources); !s) return std::unexpected(s.error());
  }
  std::shared_lock lock(state.ListsLock);
  return state.LoadedChecksums;
}

util::Result<Checksums> GetWordlistChecksums() { return GetWordlistChecksums(Lists, EmbeddedSources()); }

util::Result<WordlistInfo> GetWordlistInfo(ListState& state, const Sources& sources) {
  if (auto s = VerifyWordlists(state, sources); !s) return std::unexpected(s.error());
  std::shared_lock lock(state.ListsLock);
  auto entry = [](const std::vector<std::string>& list, const ListChecksum& c) {
    // The count comes from the loaded list's size, not from the manifest, so it reads 0 if the
    // full load never succeeded.
    return ListInfo{static_cast<int>(list.size()), c.Algorithm, c.Checksum};
  };
  const auto& c = state.LoadedChecksums;
  WordlistInfo info;
  info.emplace(kFirstnameKey, entry(state.FirstNames, c.Firstname));
  info.emplace(kLastnameKey, entry(state.LastNames, c.Lastname));
  info.emplace(kFingerprintKey, entry(state.FingerprintWords, c.Fingerprint));
  return info;
}

util::Result<WordlistInfo> GetWordlistInfo() { return GetWordlistInfo(Lists, EmbeddedSources()); }

namespace {

// Runs before main. A failure is only reported here; main's own verification
// decides whether the process may go on.
[[maybe_unused]] const bool initialised = [] {
  // Lists is defined above in this file, so it is constructed before this lambda runs during
  // static initialisation.
  if (auto s = loadAndVerifyAll(); !s) {
    std::fputs(fmt::format(kInitWarning, s.error()).c_str(), stdout);
    std::fflush(stdout);
    return false;
  }
  return true;
}();

}  // namespace

}  // namespace qva77::wordlists
