#pragma once
// Files compiled into the program at build time (word lists, manifest, front end).

#include <span>
#include <string_view>

namespace qva77::util {

struct EmbeddedFile {
  std::string_view name;  // base name, e.g. "firstname.txt"
  std::string_view data;  // exact file bytes
};

// Generated at build time, one per embedded set.
std::span<const EmbeddedFile> embedded_wordlists();
std::span<const EmbeddedFile> embedded_frontend();

// The file of that base name in the set, or nullptr.
const EmbeddedFile* FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace qva77::util
