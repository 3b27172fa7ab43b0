// Loading plugin modules from files next to the executable, as an application does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"

namespace rawhost_test {
namespace {

// Builds the path from the executable's directory, so the tests do not depend on the directory
// they are started from.
std::string NextToExecutable(const char* file) {
  return rawhost::ExecutableDirectory() + "/" + file;
}

TEST(HostModules, TheExecutableDirectoryHoldsTheTestItself) {
  std::string directory = rawhost::ExecutableDirectory();
  EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
  // The other tests need this file, so a misplaced fixture shows up here as a plain missing file.
  EXPECT_TRUE(std::filesystem::exists(NextToExecutable(RAWHOST_FIXTURE_MODULE)));
}

TEST(HostModules, AStartedModuleRegistersThroughTheResolver) {
  // Declared before the module, so it is destroyed after it.
  rawhost::Host host;
  rawhost::PluginModule module(NextToExecutable(RAWHOST_FIXTURE_MODULE));
  ASSERT_NE(module.Main(), nullptr);
  // Has to come before New: starting the module is what announces the version and registers
  // ModuleClass.
  module.Start(host);
  EXPECT_EQ(host.AnnouncedPluginVersion(), 13);
  ASSERT_TRUE(host.RegistrationErrors().empty()) << host.RegistrationErrors()[0];
  rawfx::REALobject object = host.New("ModuleClass");
  EXPECT_EQ(host.Call<int32_t>(object, "Answer() as Integer"), 42);
  host.Unlock(object);
  EXPECT_TRUE(host.Balanced());
}

TEST(HostModules, LoadFailuresSayWhatIsMissing) {
  std::string missing = NextToExecutable("no-such-module.so");
  try {
    rawhost::PluginModule module(missing);
    ADD_FAILURE() << "loaded a file that does not exist";
  } catch (const rawhost::HostError& error) {
    // The full path must be in the message, so the reader learns which file was looked for.
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
  try {
    // This fixture fails for a different reason than the missing file, and the message has to name
    // the entry point that was sought.
    rawhost::PluginModule module(NextToExecutable(RAWHOST_FIXTURE_NO_ENTRY));
    ADD_FAILURE() << "found an entry point that is not there";
  } catch (const rawhost::HostError& error) {
    EXPECT_NE(std::string(error.what()).find("REALPluginMain"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace rawhost_test
