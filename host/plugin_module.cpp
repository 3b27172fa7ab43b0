// Loading a plugin module as the runtime does: by file, then by its one export.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "host/host.h"

namespace rawhost {
namespace {

constexpr const char* kEntryName = "REALPluginMain";

#if defined(_WIN32)
std::string LastErrorText() {
  DWORD code = GetLastError();
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}
#endif

}  // namespace

PluginModule::PluginModule(const std::string& path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw HostError("cannot load " + path + ": " + LastErrorText());
  handle_ = reinterpret_cast<void*>(module);
  FARPROC entry = GetProcAddress(module, kEntryName);
  if (entry == nullptr) {
    throw HostError(path + " exports no " + kEntryName + ": " + LastErrorText());
  }
  main_ = reinterpret_cast<rawfx::PluginMainFn>(reinterpret_cast<void*>(entry));
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw HostError("cannot load " + path + ": " + dlerror());
  dlerror();
  void* entry = dlsym(handle_, kEntryName);
  if (entry == nullptr) {
    const char* error = dlerror();
    throw HostError(path + " exports no " + kEntryName + ": " +
                    (error != nullptr ? error : "the symbol is null"));
  }
  main_ = reinterpret_cast<rawfx::PluginMainFn>(entry);
#endif
}

// The module stays loaded. A runtime never unloads a plugin; class declarations registered
// from its static records, and function addresses a host still holds, must stay valid after
// this handle goes; and the sanitizers cannot name the frames of a module that is gone, so a
// report after an unload would be unreadable. Loading the same file again yields the same
// module with its statics as they were.
PluginModule::~PluginModule() = default;

void PluginModule::Start(Host& host) { main_(host.Resolver()); }

std::string ExecutableDirectory() {
  std::string path;
#if defined(_WIN32)
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw HostError("cannot find the executable's path: " + LastErrorText());
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  size_t slash = path.find_last_of("\\/");
#else
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) throw HostError("cannot read /proc/self/exe");
    if (static_cast<size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace rawhost
