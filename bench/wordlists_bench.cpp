// Cost of the word-list checks that run at start-up and periodically.

#include <benchmark/benchmark.h>

#include "internal/qva77/core/global.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"

namespace {

using namespace qva77;

// One full verification: parse the manifest, hash all three lists, split and
// check them for duplicates.
void BM_VerifyWordlists(benchmark::State& state) {
  for (auto _ : state) {
    auto s = wordlists::VerifyWordlists();
    if (!s) state.SkipWithError(s.error().Message().c_str());
  }
}
BENCHMARK(BM_VerifyWordlists)->Unit(benchmark::kMillisecond);

// What process initialisation pays: the load into a fresh state.
void BM_LoadAndVerifyAll(benchmark::State& state) {
  const auto sources = wordlists::EmbeddedSources();
  for (auto _ : state) {
    wordlists::ListState lists;
    auto s = wordlists::loadAndVerifyAll(lists, sources);
    if (!s) state.SkipWithError(s.error().Message().c_str());
    benchmark::DoNotOptimize(lists.FirstNames.data());
  }
}
BENCHMARK(BM_LoadAndVerifyAll)->Unit(benchmark::kMillisecond);

// The start-up sequence of the entry point on top of initialisation: verify,
// first core load (one more verification), word-list info (one more).
void BM_StartupChecks(benchmark::State& state) {
  const auto sources = wordlists::EmbeddedSources();
  for (auto _ : state) {
    wordlists::ListState lists;
    (void)wordlists::loadAndVerifyAll(lists, sources);
    (void)wordlists::VerifyWordlists(lists, sources);
    core::WordlistRuntime rt(lists, [&] { return sources; });
    auto s = rt.EnsureWordlistLoaded();
    if (!s) state.SkipWithError(s.error().Message().c_str());
    auto info = wordlists::GetWordlistInfo(lists, sources);
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_StartupChecks)->Unit(benchmark::kMillisecond);

void BM_IsValidWord(benchmark::State& state) {
  (void)core::EnsureWordlistLoaded();
  for (auto _ : state) benchmark::DoNotOptimize(core::IsValidWord("Abandon"));
}
BENCHMARK(BM_IsValidWord);

}  // namespace

BENCHMARK_MAIN();
