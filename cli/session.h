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

// The plugin module's path: next to the rawfx executable.
std::string PluginPath();

}  // namespace rawcli
