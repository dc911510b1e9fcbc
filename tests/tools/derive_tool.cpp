// Prints derivations for checks that run outside GoogleTest.
//
//   derive_tool            reads lines from standard input and answers each
//                          with one line (the mnemonic, or "error: <message>"):
//                            bip39-entropy <entropy hex> <count>
//                            bip39-secret <secret hex> <passphrase hex> <count>
//   derive_tool wallet <secret> <count>
//                          one native wallet mnemonic from a secret (Argon2id
//                          256 MiB); used to measure peak memory.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "internal/qva77/core/bip39.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/util/text.hpp"

namespace {

using qva77::util::Result;
using qva77::util::SecretString;

std::string Answer(const Result<SecretString>& r) {
  return r ? r->str() : "error: " + r.error().Message();
}

std::string Hex(const std::string& h) {
  auto b = qva77::util::HexDecode(h);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

std::string Line(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "bip39-entropy") {
    std::string hex;
    int count = 0;
    in >> hex >> count;
    auto e = qva77::util::HexDecode(hex);
    if (!e) return "error: " + e.error().Message();
    return Answer(qva77::core::DeriveBIP39MnemonicFromEntropy(*e, count));
  }
  if (cmd == "bip39-secret") {
    std::string secret, pass;
    int count = 0;
    in >> secret >> pass >> count;
    // An empty passphrase is written as "-".
    return Answer(qva77::core::DeriveBIP39Mnemonic(Hex(secret), pass == "-" ? "" : Hex(pass), count));
  }
  return "error: unknown command " + cmd;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto st = qva77::core::EnsureWordlistLoaded(); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  if (argc == 4 && std::string(argv[1]) == "wallet") {
    auto m = qva77::core::DeriveWalletMnemonic(argv[2], "", std::stoi(argv[3]), 0);
    std::puts(Answer(m).c_str());
    return m ? 0 : 1;
  }
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) std::cout << Line(line) << '\n';
  }
  return 0;
}
