#pragma once
// The three embedded word lists (first names, last names, BIP-39 English
// fingerprint words) and their checksum manifest.
//
// At process initialisation the lists are verified against the manifest and
// published in FirstNames, LastNames and FingerprintWords. They are written
// once, before main runs, and are read without a lock afterwards.
//
// Every operation also exists in a form that takes the texts (Sources) and the
// state (ListState) explicitly, so a caller can verify texts other than the
// compiled-in ones; the argument-less forms use the embedded texts and the
// process-wide state.

#include <atomic>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/util/error.hpp"

namespace qva77::wordlists {

// One manifest entry. File and Algorithm are carried and reported but never
// consulted: the digest is always SHA3-512 over the compiled-in text.
struct ListChecksum {
  std::string File;       // "file"
  std::string Algorithm;  // "algorithm"
  std::string Checksum;   // "checksum": 128 lower-case hex digits
  int Count = 0;          // "count"
};

struct Checksums {
  ListChecksum Firstname;    // "firstname"
  ListChecksum Lastname;     // "lastname"
  ListChecksum Fingerprint;  // "fingerprint"
};

// The list texts and the manifest text, byte for byte.
struct Sources {
  std::string_view firstname;
  std::string_view lastname;
  std::string_view fingerprint;
  std::string_view manifest;
};

// The texts compiled into the program.
Sources EmbeddedSources();

// Loaded state. The three lists stay empty until the first successful full
// load. ListsLock guards all members; the lists themselves are read without it
// once initialisation is over.
struct ListState {
  std::vector<std::string> FirstNames;
  std::vector<std::string> LastNames;
  std::vector<std::string> FingerprintWords;
  Checksums LoadedChecksums;
  std::atomic<bool> ListsVerified{false};  // set by every successful full verification, never cleared
  mutable std::shared_mutex ListsLock;
};

// The process-wide state, filled from EmbeddedSources() before main runs.
extern ListState Lists;
inline const std::vector<std::string>& FirstNames = Lists.FirstNames;
inline const std::vector<std::string>& LastNames = Lists.LastNames;
inline const std::vector<std::string>& FingerprintWords = Lists.FingerprintWords;
inline const Checksums& LoadedChecksums = Lists.LoadedChecksums;
inline const std::atomic<bool>& ListsVerified = Lists.ListsVerified;
inline std::shared_mutex& ListsLock = Lists.ListsLock;

// Parses the manifest text ("failed to parse checksums: ..." on failure).
util::Result<Checksums> ParseChecksums(std::string_view manifest);

// Verifies one list text against its manifest entry and returns its words in
// order. name is the manifest key, used only in messages.
util::Result<std::vector<std::string>> loadAndVerify(std::string_view name, std::string_view content,
                                                     const ListChecksum& expected);

// Parses the manifest and loads all three lists into the state, holding
// ListsLock exclusively throughout. On failure nothing but LoadedChecksums changes.
util::Status loadAndVerifyAll(ListState& state, const Sources& sources);
util::Status loadAndVerifyAll();

// Re-verifies the three texts against a freshly parsed manifest. The lists
// produced are discarded; the loaded lists never change after initialisation.
util::Status VerifyWordlists(ListState& state, const Sources& sources);
util::Status VerifyWordlists();

// A copy of the most recently parsed manifest; verifies first when no full
// verification has succeeded yet.
util::Result<Checksums> GetWordlistChecksums(ListState& state, const Sources& sources);
util::Result<Checksums> GetWordlistChecksums();

// One entry of GetWordlistInfo: the loaded list's length and its manifest
// algorithm and checksum.
struct ListInfo {
  int count = 0;
  std::string algorithm;
  std::string checksum;
};
// Keyed by "firstname", "lastname" and "fingerprint".
using WordlistInfo = std::map<std::string, ListInfo, std::less<>>;

// Re-verifies all three lists (on every call), then reports them.
util::Result<WordlistInfo> GetWordlistInfo(ListState& state, const Sources& sources);
util::Result<WordlistInfo> GetWordlistInfo();

}  // namespace qva77::wordlists
