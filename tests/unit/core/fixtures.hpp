/*
 * Test helpers: Fixtures reads and parses the JSON file on its first call into a function-local
 * static that every later call returns. HexBytes turns a fixture's hex text into bytes, and Split
 * turns a mnemonic into words.
 */
#pragma once
// Loads tests/fixtures/derivation.json, made by scripts/gen-derivation-fixtures.py
// with Python's hashlib and the argon2 command line.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/qva77/util/text.hpp"

namespace qva77::testing {

inline const nlohmann::json& Fixtures() {
  static const nlohmann::json j = [] {
    // QVA77_SOURCE_DIR must be defined at build time for the path to resolve.
    std::ifstream in(std::string(QVA77_SOURCE_DIR) + "/tests/fixtures/derivation.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str());
  }();
  return j;
}

inline std::vector<std::uint8_t> HexBytes(const nlohmann::json& v) {
  return *util::HexDecode(v.get<std::string>());
}

inline std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  // Stream extraction splits on any run of whitespace and skips blanks at both ends, so Split
  // never yields empty words.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace qva77::testing
