// Cost of the derivations, from the cheap proof-based ones to the memory-hard
// secret-based ones. bench/derivation_peers.sh compares the two expensive
// primitives against the openssl and argon2 command lines in the same run.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/qva77/core/bip39.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/identity.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/crypto/kdf.hpp"
#include "internal/qva77/util/text.hpp"

namespace {

using namespace qva77;

// Fixed secret shared by every secret-based benchmark, so each iteration derives from the same
// input and runs can be compared.
const std::string kSecret = "correct horse battery staple";
// Thirty-two bytes all set to 0x5a, used as fixed entropy by the benchmarks that start from a
// proof instead of a secret.
const std::vector<std::uint8_t> kProof(32, 0x5a);

// Word-based derivations need the word list. When loading fails, the benchmark is marked skipped
// with the loader's message and false is returned, so the caller leaves before its timing loop.
bool Loaded(benchmark::State& state) {
  if (auto st = core::EnsureWordlistLoaded(); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return false;
  }
  return true;
}

// Accepts any result type that converts to bool and carries an error(). A failing derivation marks
// the benchmark as skipped with that error's message instead of timing a failure.
template <class R>
void Check(benchmark::State& state, const R& r) {
  if (!r) state.SkipWithError(r.error().Message().c_str());
}

// PBKDF2-HMAC-SHA-256, 600,000 iterations.
void BM_Proof(benchmark::State& state) {
  // DoNotOptimize keeps the returned proof alive, so the derivation cannot be dropped as unused.
  // The passphrase is empty and the purpose is "wallet".
  for (auto _ : state) benchmark::DoNotOptimize(core::deriveProofCLI(kSecret, "", "wallet"));
}
// Only three iterations, because each proof costs hundreds of milliseconds.
BENCHMARK(BM_Proof)->Unit(benchmark::kMillisecond)->Iterations(3);

// Argon2id, 8 passes over 256 MiB on 4 lanes: the primitive alone.
void BM_Argon2id256MiB(benchmark::State& state) {
  const std::string salt = "qva77-bench-salt";
  for (auto _ : state) {
    auto key = crypto::Argon2id(util::Bytes(kSecret), util::Bytes(salt),
                                {core::NativeArgonPasses, core::NativeArgonMemoryKiB,
                                 core::NativeArgonLanes, core::NativeArgonKeyLength});
    Check(state, key);
  }
}
BENCHMARK(BM_Argon2id256MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole native derivation from a secret (dominated by the Argon2id above).
void BM_DeriveWalletMnemonic(benchmark::State& state) {
  if (!Loaded(state)) return;
  // Arguments as passed: empty passphrase, 24, and 0.
  for (auto _ : state) Check(state, core::DeriveWalletMnemonic(kSecret, "", 24, 0));
}
// One iteration per repetition, three repetitions. Only the aggregates across repetitions are
// reported, not each run.
BENCHMARK(BM_DeriveWalletMnemonic)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();

// Two Argon2id runs of 64 MiB, one pass each.
void BM_DeriveUserIdentity(benchmark::State& state) {
  if (!Loaded(state)) return;
  for (auto _ : state) Check(state, core::DeriveUserIdentity(kSecret, "", 1, 1));
}
BENCHMARK(BM_DeriveUserIdentity)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly();

void BM_DeriveMnemonicFromEntropy27(benchmark::State& state) {
  if (!Loaded(state)) return;
  for (auto _ : state) Check(state, core::DeriveMnemonicFromEntropy(kProof, 27));
}
BENCHMARK(BM_DeriveMnemonicFromEntropy27)->Unit(benchmark::kMicrosecond);

void BM_DeriveIdentityFromMnemonic(benchmark::State& state) {
  if (!Loaded(state)) return;
  const std::vector<std::string> words = {"abandon", "ability", "able",     "about", "above",
                                          "absent",  "absorb",  "abstract", "absurd"};
  std::int64_t index = 1;
  for (auto _ : state) {
    Check(state, core::DeriveIdentityFromMnemonic(words, index));
    // Cycles the user index through 1..999, so successive iterations derive different identities.
    // For example, 998 becomes 999, and 999 becomes 999 % 999 + 1 = 1.
    index = index % 999 + 1;
  }
}
BENCHMARK(BM_DeriveIdentityFromMnemonic)->Unit(benchmark::kMicrosecond);

void BM_DeriveBIP39MnemonicFromEntropy(benchmark::State& state) {
  if (!Loaded(state)) return;
  // The word count comes from the Arg values registered below, so this body runs once with 12 and
  // once with 24.
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) Check(state, core::DeriveBIP39MnemonicFromEntropy(kProof, count));
}
BENCHMARK(BM_DeriveBIP39MnemonicFromEntropy)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main(), which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
