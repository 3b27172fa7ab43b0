// The host's inner records, shared by its source files and by nothing else.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/records.h"
#include "host/host.h"
#include "plugin/host_interface.h"

// The host's class entry; the plugin only ever holds its address as an opaque reference.
struct rawfx::HostClass {
  std::string name;
  rawfx::ClassDeclaration* declaration = nullptr;
  rawfx::HostClass* superclass = nullptr;
  rawfx::Word dataOffset = 0;            // where this class's own data starts inside an instance
  rawfx::Word instanceSize = 0;          // header plus the data of every class of the chain
  std::vector<rawfx::HostClass*> chain;  // superclass first, this class last
};

namespace rawhost {

using rawfx::HostClass;
using rawfx::Word;

// Every object starts with this header. Its size is a multiple of 16, so the first class's
// data starts aligned, and it is never zero, so code that ignores classDataOffset writes into
// the header and is caught by the magic check. It must also fit in the bytes of HostArray
// before `elements`, since arrays are objects like any other.
struct alignas(16) ObjectHeader {
  uint32_t magic;
  std::atomic<int32_t> references;
  HostClass* cls;
};
static_assert(sizeof(ObjectHeader) % 16 == 0);
static_assert(sizeof(ObjectHeader) <= sizeof(rawfx::HostArray::hostWords0));

constexpr uint32_t kLiveMagic = 0x4F424A31u;  // "OBJ1"
constexpr uint32_t kDeadMagic = 0xDEADF7EEu;
constexpr Word kObjectHeaderSize = sizeof(ObjectHeader);

inline ObjectHeader* HeaderOf(rawfx::REALobject object) {
  return reinterpret_cast<ObjectHeader*>(object);
}
inline rawfx::REALobject ObjectOf(ObjectHeader* header) {
  return reinterpret_cast<rawfx::REALobject>(header);
}

// How the host stores and passes a value of a declared type.
enum class ValueKind { Boolean, Single, Double, Integer, Object, Unknown };
const char* KindName(ValueKind kind);
Word FieldSize(ValueKind kind);

// "MemoryBlock"'s own data; the bytes follow the object's class data in the same allocation.
struct MemoryBlockFields {
  uint8_t* data;
  int64_t size;
};

struct Host::State {
  std::thread::id mainThread = std::this_thread::get_id();

  // Entry points.
  mutable std::mutex entryMutex;
  std::map<std::string, int, std::less<>> resolveCounts;
  std::set<std::string, std::less<>> withheld;
  double version = 2019.011;
  std::atomic<int32_t> announcedVersion{-1};

  // Classes: entries are never removed while the host lives, so their addresses are stable
  // and their records may be read without the lock once found.
  mutable std::mutex classMutex;
  std::vector<std::unique_ptr<HostClass>> classes;
  std::unordered_set<const HostClass*> knownClasses;
  std::vector<std::string> registrationErrors;
  HostClass* memoryBlockClass = nullptr;
  HostClass* arrayClass = nullptr;

  // Objects. The set of live objects lets a lock, unlock or data request on a dead or foreign
  // address be reported without reading its (possibly freed) memory.
  mutable std::mutex objectMutex;
  std::unordered_set<const void*> live;
  int64_t liveObjects = 0;
  int64_t liveReferences = 0;

  // Fault injection: allocations counted since RefuseAllocation, and the one to refuse (0:
  // none).
  std::atomic<int64_t> allocationsCounted{0};
  std::atomic<int64_t> refusedAllocation{0};

  // Main-thread events.
  std::mutex eventMutex;
  std::condition_variable eventReady;
  std::deque<std::function<void()>> events;

  // Shared helpers of the source files.
  void RequireKnownClass(const HostClass* cls, const char* operation) const;
  ObjectHeader* RequireLive(rawfx::REALobject object, const char* operation) const;
  ObjectHeader* RequireLiveLocked(rawfx::REALobject object, const char* operation) const;
  HostClass* FindClassLocked(std::string_view name) const;
  HostClass* FindClass(std::string_view name) const;
  // The declared type as the host stores it; `registering` lets a class name its own
  // enumerations before it is known.
  ValueKind KindOf(std::string_view type,
                   const rawfx::ClassDeclaration* registering = nullptr) const;
  ObjectHeader* Allocate(HostClass* cls, size_t extraBytes, uint8_t** extra);
};

bool IsA(const HostClass* cls, const HostClass* ancestor);
std::string Quoted(std::string_view text);
std::string AddressText(const void* address);

}  // namespace rawhost
