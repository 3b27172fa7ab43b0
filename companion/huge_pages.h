// A hint for large pixel stores. A fresh allocation is zeroed by the system page by page on
// first touch, and for an image of tens of megabytes those page faults cost several times the
// filter itself; backing the store with huge pages makes them far fewer. The memory is zeroed
// either way, so the hint changes no content. Elsewhere than Linux it does nothing. Measured
// on 15 threads writing a fresh 64 MiB result: without the hint the run took 4 to 5 times as
// long, its threads queueing in the kernel for 4 KiB faults, so the engine's results keep it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rawcompanion {

inline void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kWorthIt = size_t{8} << 20;
  constexpr uintptr_t kPage = 4096;
  if (bytes < kWorthIt) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace rawcompanion
