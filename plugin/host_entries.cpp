/*
 * Routes the wrapped host calls through one cache: a wrapper asks Entry for its typed address,
 * Lookup returns the cached word or asks the resolver by name, and the wrapper then calls the
 * address or gives its neutral result. SetResolver has to come first, since without a resolver an
 * uncached lookup gives null.
 */
#include "plugin/host_entries.h"

namespace rawfx {
namespace {

// Fn must match the signature of the entry asked for; the cast checks nothing, so a mismatched
// pair compiles and goes wrong when called.
template <class Fn>
Fn Entry(HostEntry entry) {
  return reinterpret_cast<Fn>(HostEntries().Lookup(entry));
}

}  // namespace

const char* HostEntryName(HostEntry entry) {
  switch (entry) {
    case HostEntry::PluginGetPluginData:
      return "PluginGetPluginData";
    case HostEntry::PluginRegisterClass:
      return "PluginRegisterClass";
    case HostEntry::REALLockObject:
      return "REALLockObject";
    case HostEntry::REALUnlockObject:
      return "REALUnlockObject";
    case HostEntry::REALGetRBVersion:
      return "REALGetRBVersion";
    case HostEntry::pluginObjectType:
      return "pluginObjectType";
    case HostEntry::CreateInstance:
      return "CreateInstance";
    case HostEntry::REALLoadObjectMethod:
      return "REALLoadObjectMethod";
    // Listing kCount instead of a default label lets the compiler warn when a new entry has no
    // name here.
    case HostEntry::kCount:
      break;
  }
  return "";
}

void HostEntryCache::SetResolver(EntryResolver resolver) {
  // Pairs with the acquire load in Resolver(): a thread that sees the pointer also sees what was
  // written before it was stored.
  resolver_.store(resolver, std::memory_order_release);
}

void* HostEntryCache::Lookup(HostEntry entry) {
  std::atomic<void*>& word = words_[static_cast<int>(entry)];
  void* address = word.load(std::memory_order_acquire);
  if (address != nullptr) return address;
  EntryResolver resolver = Resolver();
  if (resolver == nullptr) return nullptr;
  address = resolver(HostEntryName(entry));
  if (address != nullptr) word.store(address, std::memory_order_release);
  return address;
}

namespace {
// constinit makes the compiler reject any run-time initialisation, so other files' static
// initialisers can use the cache in whatever order they run.
constinit HostEntryCache gHostEntries;  // all null at load, no initialiser runs
}  // namespace

HostEntryCache& HostEntries() { return gHostEntries; }

void* PluginGetPluginData(REALobject object, REALclassRef classRef) {
  auto fn = Entry<PluginGetPluginDataFn>(HostEntry::PluginGetPluginData);
  return fn != nullptr ? fn(object, classRef) : nullptr;
}

void PluginRegisterClass(ClassDeclaration* declaration) {
  if (auto fn = Entry<PluginRegisterClassFn>(HostEntry::PluginRegisterClass)) fn(declaration);
}

void REALLockObject(REALobject object) {
  if (auto fn = Entry<REALLockObjectFn>(HostEntry::REALLockObject)) fn(object);
}

void REALUnlockObject(REALobject object) {
  if (auto fn = Entry<REALUnlockObjectFn>(HostEntry::REALUnlockObject)) fn(object);
}

double REALGetRBVersion() {
  auto fn = Entry<REALGetRBVersionFn>(HostEntry::REALGetRBVersion);
  return fn != nullptr ? fn() : 0.0;
}

REALclassRef pluginObjectType(const char* className) {
  auto fn = Entry<pluginObjectTypeFn>(HostEntry::pluginObjectType);
  return fn != nullptr ? fn(className) : nullptr;
}

REALobject CreateInstance(REALclassRef classRef) {
  if (classRef == nullptr) return nullptr;
  auto fn = Entry<CreateInstanceFn>(HostEntry::CreateInstance);
  return fn != nullptr ? fn(classRef) : nullptr;
}

void* REALLoadObjectMethod(REALobject object, const char* declaration) {
  auto fn = Entry<REALLoadObjectMethodFn>(HostEntry::REALLoadObjectMethod);
  return fn != nullptr ? fn(object, declaration) : nullptr;
}

}  // namespace rawfx
