// The host's entry points, reached by name through the resolver that REALPluginMain receives.
// Each has one cache word, filled lazily on first use. While the host cannot supply an entry
// point its call does nothing and gives a neutral result, and the next call asks again.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/host_interface.h"

namespace rawfx {

enum class HostEntry : int {
  PluginGetPluginData,
  PluginRegisterClass,
  REALLockObject,
  REALUnlockObject,
  REALGetRBVersion,
  pluginObjectType,
  CreateInstance,
  REALLoadObjectMethod,
  kCount
};

const char* HostEntryName(HostEntry entry);

// One atomic machine word per entry point plus the resolver. Every writer of a word stores
// the same value, so two threads racing on a first use only repeat the lookup.
class HostEntryCache {
 public:
  void SetResolver(EntryResolver resolver);
  EntryResolver Resolver() const { return resolver_.load(std::memory_order_acquire); }
  void* Lookup(HostEntry entry);  // cached address, or the resolver's answer (may be null)

 private:
  std::atomic<EntryResolver> resolver_{nullptr};
  std::atomic<void*> words_[static_cast<int>(HostEntry::kCount)] = {};
};

HostEntryCache& HostEntries();  // the library's own cache

// The calls, one per entry point. Neutral results: 0 / nil, 0.0 for the version.
void* PluginGetPluginData(REALobject object, REALclassRef classRef);
void PluginRegisterClass(ClassDeclaration* declaration);
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
double REALGetRBVersion();
REALclassRef pluginObjectType(const char* className);
REALobject CreateInstance(REALclassRef classRef);  // nil class: nil, without asking the host
void* REALLoadObjectMethod(REALobject object, const char* declaration);

}  // namespace rawfx
