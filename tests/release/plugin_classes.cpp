// Loads a plugin module from the file named on the command line, as an application does, and
// lists the classes it registered, one name a line. It fails unless the host refused nothing
// and the module registered the library's own list of classes, in its order: the clean-room
// check of a release archive runs it on the plugin unpacked from that archive, so that an
// archive holding a stale or partial module, or one that cannot start outside the build
// tree, is caught.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "host/host.h"
#include "plugin/plugin_main.h"

namespace {

int ListClasses(const std::string& path) {
  rawhost::Host host;
  rawcompanion::Register(host);
  const std::vector<rawfx::REALclassRef> before = host.Classes();
  rawhost::PluginModule module(path);
  module.Start(host);
  std::vector<std::string> registered;
  for (rawfx::REALclassRef cls : host.Classes()) {
    if (std::find(before.begin(), before.end(), cls) != before.end()) continue;
    registered.emplace_back(host.DeclarationOf(cls)->name);
    std::printf("%s\n", registered.back().c_str());
  }
  int status = 0;
  for (const std::string& problem : host.RegistrationErrors()) {
    std::fprintf(stderr, "plugin_classes: the host refused a class: %s\n", problem.c_str());
    status = 1;
  }
  std::vector<std::string> expected;
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    expected.emplace_back(record->name);
  }
  if (registered != expected) {
    std::fprintf(stderr, "plugin_classes: %s registered %zu classes; the library has %zu\n",
                 path.c_str(), registered.size(), expected.size());
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_classes MODULE\n");
    return 2;
  }
  try {
    return ListClasses(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plugin_classes: %s\n", e.what());
    return 1;
  }
}
