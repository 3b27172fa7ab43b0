#include <gtest/gtest.h>

#include "plugin/plugin_main.h"
#include "support/plugin_fixture.h"

namespace {

// The module's entry cache starts empty in this program, so what the plugin does while the
// host lacks an entry point is visible.
TEST(MissingEntryPoints, GiveNeutralResultsAndAreAskedForAgain) {
  rawhost::PluginModule& module = rawfx_test::PluginModuleOnce();
  {
    // Without REALGetRBVersion the version reads 0.0, older than any supported host.
    rawhost::Host host;
    rawcompanion::Register(host);
    const size_t companionClasses = host.Classes().size();
    host.Withhold("REALGetRBVersion");
    module.Start(host);
    EXPECT_EQ(host.AnnouncedPluginVersion(), 13);
    EXPECT_EQ(host.Classes().size(), companionClasses);
    EXPECT_EQ(host.ResolveCount("REALGetRBVersion"), 1);
  }
  {
    // Registration calls go nowhere while PluginRegisterClass is missing; each one asks again.
    rawhost::Host host;
    rawcompanion::Register(host);
    const size_t companionClasses = host.Classes().size();
    host.Withhold("PluginRegisterClass");
    module.Start(host);
    EXPECT_EQ(host.ResolveCount("REALGetRBVersion"), 1) << "asked again: it was missing before";
    EXPECT_EQ(host.Classes().size(), companionClasses);
    const int asked = host.ResolveCount("PluginRegisterClass");
    EXPECT_GE(asked, 6);

    // Once the host has it, the next start registers everything.
    host.Withhold("PluginRegisterClass", false);
    module.Start(host);
    EXPECT_EQ(host.ResolveCount("PluginRegisterClass"), asked + 1);
    EXPECT_GE(host.Classes().size(), companionClasses + 6);
    EXPECT_TRUE(host.RegistrationErrors().empty());
  }
  {
    // A host without REALLockObject: the Mask setter stores without a reference, and the
    // getter returns the value.
    rawhost::Host host;
    rawcompanion::Register(host);
    host.Withhold("REALLockObject");
    host.Withhold("REALUnlockObject");
    module.Start(host);
    rawfx::REALobject effect = host.New("RankOrderEffectRaw");
    rawfx::REALobject bitmap = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kGray8);
    rawfx::REALobject mask = rawcompanion::NewMask(host, bitmap);
    host.Set<rawfx::REALobject>(effect, "Mask", mask);
    EXPECT_EQ(host.RefCount(mask), 1);
    EXPECT_EQ(host.ResolveCount("REALLockObject"), 1);
    rawfx::REALobject got = host.Get<rawfx::REALobject>(effect, "Mask");
    EXPECT_EQ(got, mask);
    EXPECT_EQ(host.ResolveCount("REALLockObject"), 2);
    host.Set<rawfx::REALobject>(effect, "Mask", nullptr);
    host.Unlock(effect);
    host.Unlock(mask);
    host.Unlock(bitmap);
    EXPECT_TRUE(host.Balanced());
  }
}

TEST(MissingEntryPoints, StartUpWithoutResolverOrVersionAnnouncementStillWorks) {
  rawhost::PluginModule& module = rawfx_test::PluginModuleOnce();
  module.Main()(nullptr);  // returns without touching anything
  rawhost::Host host;
  rawcompanion::Register(host);
  const size_t companionClasses = host.Classes().size();
  host.Withhold("RegisterPluginVersion");
  module.Start(host);
  EXPECT_EQ(host.AnnouncedPluginVersion(), -1);
  EXPECT_GE(host.Classes().size(), companionClasses + 6);
  EXPECT_TRUE(host.RegistrationErrors().empty());
}

}  // namespace
