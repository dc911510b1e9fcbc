#pragma once
// Derivations run here, never on the I/O threads.
//
// Light work (a few milliseconds of hashing) goes to a pool with one thread
// per core. Memory-hard work (Argon2id over 256 MiB or 64 MiB) passes a gate:
// a fixed number of slots, sized so that the slots together fit in memory,
// and a bounded queue behind them. A request that finds the queue full is
// turned away at once instead of waiting past the service's write limit.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "internal/qva77/web/http/asio.hpp"

namespace qva77::web {

// Memory one gated derivation may hold at its peak.
inline constexpr std::size_t kGatedJobBytes = std::size_t{256} << 20;
// Queued requests per slot. A 256 MiB wallet derivation takes about four
// seconds on a loaded two-core machine, so the last of three queued requests
// is answered after about sixteen: well inside the 30-second write limit.
inline constexpr std::size_t kGateQueuePerSlot = 3;
// Each derivation runs four Argon2id lanes, which keep about two cores busy.
inline constexpr std::size_t kCoresPerGatedJob = 2;

struct GateSize {
  std::size_t slots;
  std::size_t queue;
};

// Slots: one per kCoresPerGatedJob cores, but never more than half the
// available memory divided by kGatedJobBytes; at least one.
GateSize ChooseGateSize(std::size_t cores, std::size_t available_bytes);
// Available memory from /proc/meminfo (0 when unknown).
std::size_t AvailableMemoryBytes();

class WorkerPool {
 public:
  WorkerPool(std::size_t light_threads, GateSize gate);
  ~WorkerPool();

  // Runs f on the light pool and resumes the caller on its own executor.
  template <class R>
  asio::awaitable<R> Run(std::function<R()> f) {
    auto pending = offload<R>(light_, std::move(f));
    R result = co_await std::move(pending);
    co_return result;
  }

  // Runs f behind the gate; nothing when the gate's queue is full.
  template <class R>
  asio::awaitable<std::optional<R>> RunGated(std::function<R()> f) {
    if (!tryAdmit()) co_return std::nullopt;
    struct Leave {
      WorkerPool* p;
      ~Leave() { p->leave(); }
    } leave{this};
    auto pending = offload<R>(gated_, std::move(f));
    std::optional<R> result = co_await std::move(pending);
    co_return result;
  }

  GateSize gate() const { return gate_size_; }
  // Admitted gated jobs, running or queued.
  std::size_t gated_in_flight() const { return in_gate_.load(); }

 private:
  bool tryAdmit();
  void leave() { in_gate_.fetch_sub(1); }

  // Runs f on a pool thread; the caller resumes on its own executor.
  template <class R>
  static asio::awaitable<R> offload(asio::thread_pool& pool, std::function<R()> f) {
    // g++ 12 may destroy temporaries inside a co_await expression twice, so
    // everything with a destructor is a named local here.
    auto job = [f = std::move(f)]() -> asio::awaitable<R> { co_return f(); };
    auto spawned = asio::co_spawn(pool.get_executor(), std::move(job), asio::use_awaitable);
    R result = co_await std::move(spawned);
    co_return result;
  }

  GateSize gate_size_;
  std::atomic<std::size_t> in_gate_{0};
  asio::thread_pool light_;
  asio::thread_pool gated_;
};

}  // namespace qva77::web
