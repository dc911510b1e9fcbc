/*
 * Looks up an embedded file by exact base name with a linear scan, returning the first match or
 * nullptr.
 */
#include "internal/qva77/util/embedded.hpp"

namespace qva77::util {

const EmbeddedFile* FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace qva77::util
