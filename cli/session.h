// The runtime as an application brings it up: a host, the companion registered in it, and
// the plugin module loaded from the directory of the rawfx binary and started.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace rawcli {

class Session {
 public:
  // nullptr with `error` set when the plugin cannot be loaded.
  static std::unique_ptr<Session> Open(std::string* error);
  ~Session();

  rawhost::Host& host() { return host_; }
  // The classes the plugin registered (not the host's or the companion's), in order.
  const std::vector<rawfx::REALclassRef>& PluginClasses() const { return pluginClasses_; }
  std::vector<rawfx::REALclassRef> AllClasses() const { return host_.Classes(); }
  bool HasClass(std::string_view name) const { return host_.FindClass(name) != nullptr; }

  // Delivers what is still queued and says, in words, what the session failed to release
  // (empty when the books balance).
  std::string Unreleased();

 private:
  Session() = default;
  std::unique_ptr<rawhost::PluginModule> module_;  // stays loaded after the host is gone
  rawhost::Host host_;
  std::vector<rawfx::REALclassRef> pluginClasses_;
};

// The environment variable that names the plugin module to load instead of the shipped one.
inline constexpr const char* kPluginVariable = "RAWFX_PLUGIN";

// --plugin FILE: the module to load, before RAWFX_PLUGIN and the search.
void SetPluginOverride(const std::string& path);

// Where the plugin module is looked for when neither --plugin nor RAWFX_PLUGIN names one, in
// order: beside the executable (a build tree), then the library folder of an installed tree
// (../lib/rawfx/, and the configured library folder if that differs).
std::vector<std::string> PluginCandidates();

}  // namespace rawcli
