// rawhost: a small stand-in for the application runtime that loads the plugin. It answers the
// plugin's entry points by name, registers classes, lays out and reference-counts objects,
// finds methods and properties by their declarations, and runs a main-thread event queue.
// Tests, the CLI and the benchmarks link it; the library never does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin/host_interface.h"

namespace rawhost {

using rawfx::ClassDeclaration;
using rawfx::REALclassRef;
using rawfx::REALobject;

// Misuse of the host from test or tool code (unknown method, wrong property type, ...).
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The runtime. One Host exists at a time; the entry points the plugin resolves dispatch to it.
class Host {
 public:
  Host();
  ~Host();  // checks nothing; tests assert Balanced() themselves
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& Current();  // throws HostError when there is none

  // --- Entry points -------------------------------------------------------------------
  // The resolver handed to REALPluginMain: answers every entry point by its exact name.
  rawfx::EntryResolver Resolver() const;
  void Withhold(std::string_view entryName, bool withheld = true);
  void SetVersion(double version);  // what REALGetRBVersion reports; 2019.011 by default
  int ResolveCount(std::string_view entryName) const;  // how often the name was asked for
  int32_t AnnouncedPluginVersion() const;              // what RegisterPluginVersion received, or -1

  // --- Classes ------------------------------------------------------------------------
  // PluginRegisterClass: validates and registers; on failure the error is recorded and the
  // class stays unknown.
  void RegisterClass(ClassDeclaration* declaration);
  REALclassRef FindClass(std::string_view name) const;  // nil when unknown
  const ClassDeclaration* DeclarationOf(REALclassRef cls) const;
  REALclassRef SuperclassOf(REALclassRef cls) const;
  REALclassRef ClassOf(REALobject object) const;
  bool IsA(REALobject object, std::string_view className) const;
  // In registration order; the host's own classes ("MemoryBlock" and the UInt8 array class,
  // registered by the constructor) come first.
  std::vector<REALclassRef> Classes() const;
  const std::vector<std::string>& RegistrationErrors() const;

  // --- Objects ------------------------------------------------------------------------
  // Misuse (a class or an object this host does not know, a lock or unlock of an object that
  // is dead or being destroyed) throws HostError here; through the entry points the plugin
  // uses, the same faults abort the program with the message.
  REALobject CreateInstance(REALclassRef cls);  // constructors superclass first; one reference
  REALobject New(std::string_view className);   // CreateInstance by name; throws when unknown
  void Lock(REALobject object);                 // nil ignored
  void Unlock(REALobject object);  // nil ignored; the last runs destructors subclass first
  int32_t RefCount(REALobject object) const;  // 0 for nil and for objects no longer alive
  // PluginGetPluginData: the object's data for that class, or nil when the object is not one.
  void* DataOf(REALobject object, REALclassRef cls) const;
  int64_t LiveObjects() const;
  int64_t LiveReferences() const;
  bool Balanced() const { return LiveObjects() == 0 && LiveReferences() == 0; }

  // --- Methods and properties ---------------------------------------------------------
  // REALLoadObjectMethod: the method with exactly this declaration, up the class chain.
  void* FindMethod(REALobject object, std::string_view declaration) const;

  // Typed call of a method by its declaration string; R and Args must be the C types of the
  // declared shape (objects and arrays REALobject, Integer int32_t, Single float, Double
  // double, Boolean bool, UInt8 uint8_t, Ptr void*).
  template <class R = void, class... Args>
  R Call(REALobject object, std::string_view declaration, Args... args) {
    void* fn = FindMethod(object, declaration);
    if (fn == nullptr) NoMethod(object, declaration);
    return reinterpret_cast<R (*)(REALobject, Args...)>(fn)(object, args...);
  }

  // Property access by name up the class chain, through the class's own accessors or the
  // standard ones for the declared type. T must match the declared type: bool (Boolean),
  // float (Single), double (Double), int32_t (Integer and enumerations), REALobject
  // (classes; a getter's reference goes to the caller, who must Unlock it). Throws HostError
  // for another T, an unknown property, or a Set of a read-only property (nil setter).
  template <class T>
  T Get(REALobject object, std::string_view property);
  template <class T>
  void Set(REALobject object, std::string_view property, T value);

  // --- Host arrays and memory blocks --------------------------------------------------
  // A UInt8 array object laid out as rawfx::HostArray. countWord defaults to the count.
  REALobject NewUInt8Array(const std::vector<uint8_t>& values);
  REALobject NewUInt8Array(const std::vector<uint8_t>& values, int32_t countWord);
  // "MemoryBlock": a host object owning `size` zeroed bytes.
  REALobject NewMemoryBlock(int64_t size);
  uint8_t* MemoryBlockData(REALobject block) const;
  int64_t MemoryBlockSize(REALobject block) const;

  // --- Fault injection ----------------------------------------------------------------
  // Counts, from this call on, what the host and the companion hand out (objects of every
  // class, arrays, memory blocks, bitmap pixels, the engine's table plans) and refuses the
  // n-th of them (1: the next one); 0 refuses nothing, the default. A refused object creation
  // returns nil (CreateInstance, New, NewUInt8Array, NewMemoryBlock), a refused pixel buffer
  // leaves the bitmap invalid. Only one refusal is made per call.
  void RefuseAllocation(int64_t n);
  int64_t AllocationsCounted() const;  // since the last RefuseAllocation
  // Counts one allocation; false when it is the one to refuse. The companion asks before each
  // allocation of its own; any thread may ask.
  bool AllowAllocation();

  // --- Main-thread event queue --------------------------------------------------------
  // Post may be called from any thread; events run only inside RunPending / RunUntil, on
  // the thread that created the host.
  void Post(std::function<void()> event);
  size_t RunPending();
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool OnMainThread() const;  // on the thread that created the host

  struct State;  // the implementation's

 private:
  friend struct EntryPoints;
  [[noreturn]] void NoMethod(REALobject object, std::string_view declaration) const;

  std::unique_ptr<State> state_;
};

// A plugin module loaded from a file (dlopen / LoadLibrary) whose REALPluginMain is called
// with the host's resolver.
class PluginModule {
 public:
  // Throws HostError with the loader's message when the file or the export is missing.
  explicit PluginModule(const std::string& path);
  ~PluginModule();  // leaves the module loaded: a runtime never unloads a plugin
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  void Start(Host& host);  // calls REALPluginMain(host.Resolver())
  rawfx::PluginMainFn Main() const { return main_; }

 private:
  void* handle_ = nullptr;
  rawfx::PluginMainFn main_ = nullptr;
};

// The directory of the running executable (for finding the plugin next to it).
std::string ExecutableDirectory();

}  // namespace rawhost
