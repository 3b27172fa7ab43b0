/*
 * Each thread draws its next strip index from one shared atomic counter, so a slow strip holds up
 * only its own thread.
 */
#include "cli/strip_threads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "companion/usable_cpus.h"

namespace rawcli {

void RunStrips(size_t count, int threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> outOfMemory{false};
  auto run = [&] {
    for (size_t i; !outOfMemory && (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (const std::bad_alloc&) {
        // An exception leaving a thread's function would end the process, so a flag carries it to
        // the caller.
        outOfMemory = true;
      }
    }
  };
  // The caller works too: 8 threads for 3 strips start 2 helpers, and no strips give -1, so none.
  const int helpers = static_cast<int>(std::min<size_t>(std::max(threads, 1), count)) - 1;
  std::vector<std::thread> pool;
  for (int i = 0; i < helpers; ++i) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer threads, same result
    }
  }
  run();
  for (std::thread& t : pool) t.join();
  if (outOfMemory) throw std::bad_alloc();
}

int EncoderThreads(int requested) {
  if (requested > 0) return requested;
  static const int usable = rawcompanion::UsableCpus();
  return usable;
}

}  // namespace rawcli
