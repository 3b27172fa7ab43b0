// The entry points the plugin resolves by name: plain functions that serve the current host.
// A fault the plugin commits through them (a dead object, a foreign class reference) stops
// the program with the host's message, since no exception may cross the plugin's frames.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {

struct EntryPoints {
  [[noreturn]] static void Fatal(const char* entry, const char* message) {
    std::fprintf(stderr, "rawhost: %s: %s\n", entry, message);
    // The message is flushed by hand because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
  }

  template <class F>
  static auto Serve(const char* entry, F&& serve) -> decltype(serve(Host::Current())) {
    try {
      // Host::Current() is called inside the try, so an entry used while no host is alive also
      // ends in Fatal, under the entry's own name. Fatal does not return, so the catch branch
      // needs no value.
      return serve(Host::Current());
    } catch (const std::exception& error) {
      Fatal(entry, error.what());
    }
  }

  static void RegisterPluginVersion(int32_t version) {
    Serve("RegisterPluginVersion",
          [&](Host& host) { host.state_->announcedVersion.store(version); });
  }
  static double REALGetRBVersion() {
    return Serve("REALGetRBVersion", [](Host& host) {
      // SetVersion writes the version under the same mutex. The announced plugin version is atomic
      // and needs no lock.
      std::lock_guard<std::mutex> lock(host.state_->entryMutex);
      return host.state_->version;
    });
  }
  static void PluginRegisterClass(rawfx::ClassDeclaration* declaration) {
    // A malformed declaration does not stop the program here, since RegisterClass records the
    // fault and returns.
    Serve("PluginRegisterClass", [&](Host& host) { host.RegisterClass(declaration); });
  }
  static void* PluginGetPluginData(REALobject object, REALclassRef classRef) {
    return Serve("PluginGetPluginData", [&](Host& host) { return host.DataOf(object, classRef); });
  }
  static void REALLockObject(REALobject object) {
    Serve("REALLockObject", [&](Host& host) { host.Lock(object); });
  }
  static void REALUnlockObject(REALobject object) {
    Serve("REALUnlockObject", [&](Host& host) { host.Unlock(object); });
  }
  static REALclassRef pluginObjectType(const char* className) {
    return Serve("pluginObjectType", [&](Host& host) -> REALclassRef {
      // A null name has to be caught first, because a string_view cannot be built from a null
      // pointer.
      return className == nullptr ? nullptr : host.FindClass(className);
    });
  }
  static REALobject CreateInstance(REALclassRef classRef) {
    return Serve("CreateInstance", [&](Host& host) -> REALobject {
      return classRef == nullptr ? nullptr : host.CreateInstance(classRef);
    });
  }
  static void* REALLoadObjectMethod(REALobject object, const char* declaration) {
    return Serve("REALLoadObjectMethod", [&](Host& host) -> void* {
      return declaration == nullptr ? nullptr : host.FindMethod(object, declaration);
    });
  }

  struct Entry {
    const char* name;
    void* address;
  };
  template <class F>
  static void* Address(F* function) {
    // Turning a function pointer into void* is left to the platform by the C++ standard; it works
    // wherever functions are looked up by name through dlsym.
    return reinterpret_cast<void*>(function);
  }
  static const Entry* Table(size_t* count) {
    static const Entry kEntries[] = {
        {"RegisterPluginVersion", Address(&RegisterPluginVersion)},
        {"REALGetRBVersion", Address(&REALGetRBVersion)},
        {"PluginRegisterClass", Address(&PluginRegisterClass)},
        {"PluginGetPluginData", Address(&PluginGetPluginData)},
        {"REALLockObject", Address(&REALLockObject)},
        {"REALUnlockObject", Address(&REALUnlockObject)},
        {"pluginObjectType", Address(&pluginObjectType)},
        {"CreateInstance", Address(&CreateInstance)},
        {"REALLoadObjectMethod", Address(&REALLoadObjectMethod)},
    };
    *count = std::size(kEntries);
    return kEntries;
  }

  // The resolver answers by exact name; with no host alive there is nothing to answer for.
  static void* Resolve(const char* name) {
    if (name == nullptr) return nullptr;
    Host* host = nullptr;
    try {
      host = &Host::Current();
    } catch (const HostError&) {
      // Unlike Serve, a missing host is answered quietly with null here, just like an unknown
      // name.
      return nullptr;
    }
    Host::State& state = *host->state_;
    std::string_view wanted(name);
    {
      // The request is counted before anything is decided, so withheld and unknown names are
      // counted as well. The inner block releases the lock before the table is searched.
      std::lock_guard<std::mutex> lock(state.entryMutex);
      auto counted = state.resolveCounts.find(wanted);
      if (counted == state.resolveCounts.end()) {
        state.resolveCounts.emplace(std::string(wanted), 1);
      } else {
        ++counted->second;
      }
      if (state.withheld.count(wanted) != 0) return nullptr;
    }
    size_t count = 0;
    const Entry* entries = Table(&count);
    for (size_t i = 0; i < count; ++i) {
      if (wanted == entries[i].name) return entries[i].address;
    }
    return nullptr;
  }
};

// The same function is returned for every host. It looks up the current host at each call and is
// not tied to the one that was asked.
rawfx::EntryResolver Host::Resolver() const { return &EntryPoints::Resolve; }

// This affects later lookups only; an address already handed out goes on working. Repeating a call
// with the same arguments changes nothing.
void Host::Withhold(std::string_view entryName, bool withheld) {
  std::lock_guard<std::mutex> lock(state_->entryMutex);
  if (withheld) {
    state_->withheld.emplace(entryName);
  } else if (auto found = state_->withheld.find(entryName); found != state_->withheld.end()) {
    state_->withheld.erase(found);
  }
}

void Host::SetVersion(double version) {
  std::lock_guard<std::mutex> lock(state_->entryMutex);
  // The plugin sees the new value the next time it calls REALGetRBVersion.
  state_->version = version;
}

// A name that was not asked for yet gives 0, and reading the count adds no entry to the map.
int Host::ResolveCount(std::string_view entryName) const {
  std::lock_guard<std::mutex> lock(state_->entryMutex);
  auto found = state_->resolveCounts.find(entryName);
  return found == state_->resolveCounts.end() ? 0 : found->second;
}

int32_t Host::AnnouncedPluginVersion() const { return state_->announcedVersion.load(); }

}  // namespace rawhost
