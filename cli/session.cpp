#include "cli/session.h"

#include <algorithm>

#include "companion/companion.h"

namespace rawcli {

std::string PluginPath() { return rawhost::ExecutableDirectory() + "/" + RAWFX_PLUGIN_FILE; }

std::unique_ptr<Session> Session::Open(std::string* error) {
  std::unique_ptr<Session> session(new Session());
  try {
    const std::string path = PluginPath();
    session->module_ = std::make_unique<rawhost::PluginModule>(path);
    rawcompanion::Register(session->host_);
    const std::vector<rawfx::REALclassRef> before = session->host_.Classes();
    session->module_->Start(session->host_);
    for (rawfx::REALclassRef cls : session->host_.Classes()) {
      if (std::find(before.begin(), before.end(), cls) == before.end()) {
        session->pluginClasses_.push_back(cls);
      }
    }
  } catch (const std::exception& e) {
    *error = std::string("cannot start the plugin: ") + e.what();
    return nullptr;
  }
  return session;
}

Session::~Session() = default;

std::string Session::Unreleased() {
  host_.RunPending();
  if (host_.Balanced()) return {};
  return std::to_string(host_.LiveObjects()) + " host objects and " +
         std::to_string(host_.LiveReferences()) + " references were left unreleased";
}

}  // namespace rawcli
