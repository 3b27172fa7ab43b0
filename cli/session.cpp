/*
 * Finds the plugin module, starts it in a host and records which classes it added. The override
 * path is process-wide state, so it has to be set before Session::Open, which reads it through
 * FindPlugin. Failures come back as a null session and a sentence in the error string, and
 * Unreleased reports what is still held in the host.
 */
#include "cli/session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "companion/companion.h"

namespace rawcli {

namespace {

std::string& PluginOverride() {
  static std::string path;
  return path;
}

// The module to load, or empty with `error` set. A module named by the user is taken as named
// (a wrong name is an error, not a reason to load another); the search takes the first that
// exists.
std::string FindPlugin(std::string* error) {
  if (!PluginOverride().empty()) return PluginOverride();
  // A variable that is set but empty counts as unset, so the search still runs.
  if (const char* named = std::getenv(kPluginVariable); named != nullptr && *named != '\0') {
    return named;
  }
  const std::vector<std::string> candidates = PluginCandidates();
  for (const std::string& path : candidates) {
    std::error_code ec;
    // With the error code, a path that cannot be examined is passed over instead of throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  std::string looked;
  for (const std::string& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
  *error = "cannot find the plugin " + std::string(RAWFX_PLUGIN_FILE) + " (looked for " + looked +
           "); name it with --plugin FILE or " + kPluginVariable + "=FILE";
  return {};
}

}  // namespace

void SetPluginOverride(const std::string& path) { PluginOverride() = path; }

std::vector<std::string> PluginCandidates() {
  const std::string bin = rawhost::ExecutableDirectory();
  std::vector<std::string> paths = {bin + "/" + RAWFX_PLUGIN_FILE};
  for (const char* relative : {"../lib/rawfx", RAWFX_INSTALL_PLUGIN_DIR}) {
    const std::string path =
        (std::filesystem::path(bin) / relative / RAWFX_PLUGIN_FILE).lexically_normal().string();
    // Normalising first lets equal places compare equal as text: '/opt/bin' with '../lib/rawfx'
    // becomes '/opt/lib/rawfx'.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

std::unique_ptr<Session> Session::Open(std::string* error) {
  std::unique_ptr<Session> session(new Session());
  try {
    const std::string path = FindPlugin(error);
    if (path.empty()) return nullptr;
    session->module_ = std::make_unique<rawhost::PluginModule>(path);
    rawcompanion::Register(session->host_);
    // Taken after the companion registers and before the plugin starts, so the difference is the
    // plugin's own: A and B before, A, B and C after, leaves C.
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
  // Pending work runs before the count, so whatever it releases is not reported as left over.
  host_.RunPending();
  if (host_.Balanced()) return {};
  return std::to_string(host_.LiveObjects()) + " host objects and " +
         std::to_string(host_.LiveReferences()) + " references were left unreleased";
}

}  // namespace rawcli
