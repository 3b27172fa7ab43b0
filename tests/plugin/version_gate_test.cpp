/*
 * Checks which host versions the plugin accepts, and that a start on a refused host still
 * announces the plugin but registers none of its classes. One table drives both the bare predicate
 * and a full start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/plugin_main.h"
#include "support/plugin_fixture.h"

namespace {

struct GateCase {
  double version;
  bool registers;
};
// 100.0 passes only as that exact value. NaN passes because it is not less than 2013.04; a test
// written as version >= 2013.04 would refuse it.
const GateCase kGate[] = {
    {2013.04, true},
    {2013.03, false},
    {2013.0399999, false},
    {2024.1, true},
    {100.0, true},
    {99.9, false},
    {100.0001, false},
    {0.0, false},
    {-1.0, false},
    {std::numeric_limits<double>::quiet_NaN(), true},
    {std::numeric_limits<double>::infinity(), true},
};

TEST(VersionGate, ComparesWithTheOldestSupportedHost) {
  for (const auto& c : kGate) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(rawfx::HostVersionAccepted(c.version), c.registers);
  }
}

TEST(VersionGate, RegistersAllClassesOrNone) {
  for (const auto& c : kGate) {
    SCOPED_TRACE(c.version);
    // A new host for each row keeps classes from an accepted version out of the next count.
    rawhost::Host fresh;
    rawcompanion::Register(fresh);
    const size_t companionClasses = fresh.Classes().size();
    fresh.SetVersion(c.version);
    rawfx_test::PluginModuleOnce().Start(fresh);
    EXPECT_EQ(fresh.AnnouncedPluginVersion(), 13);
    const size_t registered = fresh.Classes().size() - companionClasses;
    EXPECT_EQ(registered, c.registers ? rawfx::RegisteredClasses().size() : 0u);
    EXPECT_TRUE(fresh.RegistrationErrors().empty());
    EXPECT_TRUE(fresh.Balanced());
  }
}

}  // namespace
