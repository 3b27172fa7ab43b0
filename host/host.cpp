// The host's lifetime: one host at a time, reachable by the plain entry points.
#include "host/host.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "host/host_internal.h"

namespace rawhost {

rawfx::ClassDeclaration* MemoryBlockDeclaration();  // arrays.cpp
rawfx::ClassDeclaration* UInt8ArrayDeclaration();
void FreeObject(ObjectHeader* header);  // objects.cpp

namespace {
std::atomic<Host*> g_current{nullptr};
}  // namespace

Host::Host() : state_(std::make_unique<State>()) {
  Host* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    throw HostError("a host already exists; the plugin's entry points can serve only one");
  }
  RegisterClass(MemoryBlockDeclaration());
  RegisterClass(UInt8ArrayDeclaration());
  state_->memoryBlockClass = state_->FindClass(MemoryBlockDeclaration()->name);
  state_->arrayClass = state_->FindClass(UInt8ArrayDeclaration()->name);
}

Host::~Host() {
  // Objects a failed test left behind are freed without running their destructors: those
  // would call back into a host that is going away. The test has already seen the
  // imbalance through Balanced().
  std::unordered_set<const void*> leftovers;
  {
    std::lock_guard<std::mutex> lock(state_->objectMutex);
    leftovers.swap(state_->live);
  }
  for (const void* object : leftovers) {
    FreeObject(const_cast<ObjectHeader*>(static_cast<const ObjectHeader*>(object)));
  }
  g_current.store(nullptr);
}

Host& Host::Current() {
  Host* host = g_current.load();
  if (host == nullptr) throw HostError("no host exists");
  return *host;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string AddressText(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean:
      return "Boolean";
    case ValueKind::Single:
      return "Single";
    case ValueKind::Double:
      return "Double";
    case ValueKind::Integer:
      return "Integer";
    case ValueKind::Object:
      return "object";
    case ValueKind::Unknown:
      break;
  }
  return "unknown type";
}

Word FieldSize(ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean:
      return 1;
    case ValueKind::Single:
      return sizeof(float);
    case ValueKind::Double:
      return sizeof(double);
    case ValueKind::Integer:
      return sizeof(int32_t);
    case ValueKind::Object:
      return sizeof(rawfx::REALobject);
    case ValueKind::Unknown:
      break;
  }
  return 0;
}

}  // namespace rawhost
