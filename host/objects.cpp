// Objects: allocation, construction up the class chain, reference counts and destruction.
#include <cstring>
#include <new>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {
namespace {

// Carries an object from allocation to release. Allocate builds a zeroed block with its header and
// one reference and enters it in the live set; CreateInstance then runs the constructors, and the
// Unlock that drops the last reference runs the destructors, removes the entry and frees the
// block. objectMutex guards the live set and both totals, and is not held while constructors or
// destructors run, since these may call back into functions that take it.
constexpr std::align_val_t kObjectAlignment{alignof(ObjectHeader)};

Word RoundUp16(Word size) { return (size + 15) & ~Word{15}; }

}  // namespace

// Frees the memory of an object whose destructors have run (or never will). The magic word is
// poisoned first, so a stale pointer that still reaches the memory reads as dead.
void FreeObject(ObjectHeader* header) {
  header->magic = kDeadMagic;
  // The header was built by placement new, so it is destroyed by hand; the memory must then go
  // back with the alignment it was requested with.
  header->~ObjectHeader();
  ::operator delete(static_cast<void*>(header), kObjectAlignment);
}

ObjectHeader* Host::State::Allocate(HostClass* cls, size_t extraBytes, uint8_t** extra) {
  // The counter is raised before the comparison, so the first allocation is number 1 and a setting
  // of 0 refuses none.
  if (allocationsCounted.fetch_add(1) + 1 == refusedAllocation.load()) return nullptr;
  // Rounding keeps the extra bytes aligned to 16: an instance size of 40 with 10 extra bytes gives
  // a base of 48 and 58 bytes in total, with *extra at offset 48.
  size_t base = static_cast<size_t>(RoundUp16(cls->instanceSize));
  size_t size = base + extraBytes;
  void* memory = ::operator new(size, kObjectAlignment);
  // Zeroing must come before the header is built, or it would wipe it. Constructors thus find
  // their object fields nil.
  std::memset(memory, 0, size);
  auto* header = new (memory) ObjectHeader{kLiveMagic, {1}, cls};
  if (extra != nullptr) *extra = static_cast<uint8_t*>(memory) + base;
  std::lock_guard<std::mutex> lock(objectMutex);
  live.insert(header);
  ++liveObjects;
  ++liveReferences;
  return header;
}

// The caller must hold objectMutex; Lock and Unlock keep it held so that the check and the count
// change form one step.
ObjectHeader* Host::State::RequireLiveLocked(REALobject object, const char* operation) const {
  if (live.count(object) == 0) {
    throw HostError(std::string(operation) + ": " + AddressText(object) +
                    " is not a live object (already destroyed, or never created by this host)");
  }
  ObjectHeader* header = HeaderOf(object);
  if (header->magic != kLiveMagic) {
    throw HostError(std::string(operation) + ": the header of the object at " +
                    AddressText(object) +
                    " is overwritten (instance data written without its class data offset?)");
  }
  return header;
}

// The mutex is released on return, so the header stays valid only while something keeps the object
// alive.
ObjectHeader* Host::State::RequireLive(REALobject object, const char* operation) const {
  std::lock_guard<std::mutex> lock(objectMutex);
  return RequireLiveLocked(object, operation);
}

REALobject Host::CreateInstance(REALclassRef cls) {
  if (cls == nullptr) throw HostError("CreateInstance: nil class reference");
  state_->RequireKnownClass(cls, "CreateInstance");
  ObjectHeader* header = state_->Allocate(cls, 0, nullptr);
  if (header == nullptr) return nullptr;
  REALobject object = ObjectOf(header);
  for (HostClass* part : cls->chain) {
    if (part->declaration->constructor != nullptr) part->declaration->constructor(object);
  }
  return object;
}

REALobject Host::New(std::string_view className) {
  REALclassRef cls = FindClass(className);
  if (cls == nullptr) throw HostError("New: no class named " + Quoted(className));
  return CreateInstance(cls);
}

void Host::Lock(REALobject object) {
  if (object == nullptr) return;
  std::lock_guard<std::mutex> lock(state_->objectMutex);
  ObjectHeader* header = state_->RequireLiveLocked(object, "REALLockObject");
  // An object whose destructors are running is still in the live set with a count of 0; refusing
  // it here keeps a destructor from reviving it.
  if (header->references.load() <= 0) {
    throw HostError("REALLockObject: the " + header->cls->name + " object at " +
                    AddressText(object) + " is being destroyed");
  }
  header->references.fetch_add(1);
  ++state_->liveReferences;
}

void Host::Unlock(REALobject object) {
  if (object == nullptr) return;
  ObjectHeader* header = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_->objectMutex);
    header = state_->RequireLiveLocked(object, "REALUnlockObject");
    if (header->references.load() <= 0) {
      throw HostError("REALUnlockObject: the " + header->cls->name + " object at " +
                      AddressText(object) + " has no reference left to drop");
    }
    --state_->liveReferences;
    // fetch_sub returns the old count: from 2 it gives 2 and the object lives on; from 1 it gives
    // 1, and that caller alone goes on to destroy it.
    if (header->references.fetch_sub(1) != 1) return;
  }
  // The object stays in the live set while its destructors run: they may still ask for its
  // data, and they release what it holds, which may re-enter Unlock for other objects.
  const auto& chain = header->cls->chain;
  for (auto part = chain.rbegin(); part != chain.rend(); ++part) {
    if ((*part)->declaration->destructor != nullptr) (*part)->declaration->destructor(object);
  }
  {
    // The entry must go before the memory does: once freed, the address may be given to a new
    // object, whose entry this erase would then remove.
    std::lock_guard<std::mutex> lock(state_->objectMutex);
    state_->live.erase(object);
    --state_->liveObjects;
  }
  FreeObject(header);
}

int32_t Host::RefCount(REALobject object) const {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> lock(state_->objectMutex);
  if (state_->live.count(object) == 0) return 0;
  return HeaderOf(object)->references.load();
}

REALclassRef Host::ClassOf(REALobject object) const {
  if (object == nullptr) return nullptr;
  return state_->RequireLive(object, "ClassOf")->cls;
}

bool Host::IsA(REALobject object, std::string_view className) const {
  if (object == nullptr) return false;
  const HostClass* cls = state_->RequireLive(object, "IsA")->cls;
  for (; cls != nullptr; cls = cls->superclass) {
    if (cls->name == className) return true;
  }
  return false;
}

void* Host::DataOf(REALobject object, REALclassRef cls) const {
  if (object == nullptr || cls == nullptr) return nullptr;
  state_->RequireKnownClass(cls, "PluginGetPluginData");
  ObjectHeader* header = state_->RequireLive(object, "PluginGetPluginData");
  // An unrelated class gives nil rather than an error. The reference count is not tested, so
  // destructors can still reach their data.
  if (!rawhost::IsA(header->cls, cls)) return nullptr;
  return reinterpret_cast<uint8_t*>(object) + cls->dataOffset;
}

void Host::RefuseAllocation(int64_t n) {
  state_->refusedAllocation.store(n);
  state_->allocationsCounted.store(0);
}

int64_t Host::AllocationsCounted() const { return state_->allocationsCounted.load(); }

// Shares its counter with Allocate: after RefuseAllocation(2), one object creation followed by one
// call here makes this call return false.
bool Host::AllowAllocation() {
  return state_->allocationsCounted.fetch_add(1) + 1 != state_->refusedAllocation.load();
}

int64_t Host::LiveObjects() const {
  std::lock_guard<std::mutex> lock(state_->objectMutex);
  return state_->liveObjects;
}

int64_t Host::LiveReferences() const {
  std::lock_guard<std::mutex> lock(state_->objectMutex);
  return state_->liveReferences;
}

}  // namespace rawhost
