#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace alloc_probe {
namespace {

// Each block carries a header that says which form allocated it, so that delete[] knows
// whether to count it; 16 bytes keep the block's alignment.
constexpr size_t kHeader = 16;
constexpr uint32_t kNothrowTag = 0x4e4f5448;  // "NOTH"
constexpr uint32_t kPlainTag = 0x504c4e41;

std::atomic<int64_t> gNews{0};
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gRefuseAt{0};  // value of gNews at which to refuse; 0 none

void* Allocate(size_t size, uint32_t tag) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &tag, sizeof tag);
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  uint32_t tag;
  std::memcpy(&tag, block, sizeof tag);
  if (tag == kNothrowTag) gLive.fetch_sub(1);
  std::free(block);
}

}  // namespace

int64_t NothrowArrayNews() { return gNews.load(); }
int64_t LiveNothrowArrayBlocks() { return gLive.load(); }
void RefuseNthNothrowArrayNew(int64_t n) { gRefuseAt.store(n > 0 ? gNews.load() + n : 0); }

}  // namespace alloc_probe

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  using namespace alloc_probe;
  const int64_t index = gNews.fetch_add(1) + 1;
  int64_t refuseAt = index;
  if (gRefuseAt.compare_exchange_strong(refuseAt, 0)) return nullptr;
  void* p = Allocate(size, kNothrowTag);
  if (p != nullptr) gLive.fetch_add(1);
  return p;
}

void* operator new[](size_t size) {
  void* p = alloc_probe::Allocate(size, alloc_probe::kPlainTag);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void operator delete[](void* p) noexcept { alloc_probe::Release(p); }
void operator delete[](void* p, size_t) noexcept { alloc_probe::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { alloc_probe::Release(p); }
