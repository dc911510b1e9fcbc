/*
 * Sizes the gate for memory-hard derivations and admits jobs through it. ChooseGateSize turns the
 * core count and AvailableMemoryBytes into slots and queue length. tryAdmit and leave keep the
 * number of gated jobs within that total.
 */
#include "internal/qva77/web/worker_pool.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace qva77::web {

// Example: 8 cores and 1 GiB available give min(4, 1 GiB/2/256 MiB = 2) = 2 slots and a queue of
// 6. With available_bytes 0, only cores count. A single core gives 0 and is raised to 1.
GateSize ChooseGateSize(std::size_t cores, std::size_t available_bytes) {
  std::size_t slots = cores / kCoresPerGatedJob;
  if (available_bytes > 0) {
    slots = std::min(slots, available_bytes / 2 / kGatedJobBytes);
  }
  slots = std::max<std::size_t>(slots, 1);
  return {slots, slots * kGateQueuePerSlot};
}

std::size_t AvailableMemoryBytes() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    // The offset 13 is the length of "MemAvailable:". The value is in kB and is scaled to bytes. A
    // missing file or line returns 0.
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream fields(line.substr(13));
      std::size_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

WorkerPool::WorkerPool(std::size_t light_threads, GateSize gate)
    : gate_size_(gate), light_(std::max<std::size_t>(light_threads, 1)), gated_(gate.slots) {}

WorkerPool::~WorkerPool() {
  light_.join();
  gated_.join();
}

// compare_exchange_weak reloads cur on failure, so the loop retries until it takes a place or sees
// the limit reached. With 2 slots and a queue of 6, at most 8 jobs are admitted at once.
bool WorkerPool::tryAdmit() {
  std::size_t limit = gate_size_.slots + gate_size_.queue;
  std::size_t cur = in_gate_.load();
  while (cur < limit) {
    if (in_gate_.compare_exchange_weak(cur, cur + 1)) return true;
  }
  return false;
}

}  // namespace qva77::web
