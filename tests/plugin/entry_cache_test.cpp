/*
 * Tests the cache that turns host entry values into pointers, and the helper that finds a class's
 * own data inside an instance. The cache tests install a static resolver that answers from one map
 * and counts questions in another, so they see both what a lookup returned and whether it had to
 * ask. Both maps outlive a test, so counts are cleared before the first lookup.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "plugin/host_entries.h"
#include "plugin/own_data.h"

namespace {

// A resolver whose answers a test can switch; it counts every question.
struct FakeResolver {
  static inline std::map<std::string, void*> answers;
  static inline std::map<std::string, int> asked;
  static void* Resolve(const char* name) {
    ++asked[name];
    auto it = answers.find(name);
    return it == answers.end() ? nullptr : it->second;
  }
};

int gLocked = 0;
void CountLock(rawfx::REALobject) { ++gLocked; }

TEST(HostEntryCache, MissingEntryIsAskedForAgainUntilTheHostHasIt) {
  FakeResolver::answers.clear();
  FakeResolver::asked.clear();
  rawfx::HostEntryCache cache;
  EXPECT_EQ(cache.Lookup(rawfx::HostEntry::REALLockObject), nullptr);  // no resolver yet
  cache.SetResolver(&FakeResolver::Resolve);

  EXPECT_EQ(cache.Lookup(rawfx::HostEntry::REALLockObject), nullptr);
  EXPECT_EQ(cache.Lookup(rawfx::HostEntry::REALLockObject), nullptr);
  // Two, not three: the lookup made before SetResolver had nobody to ask.
  EXPECT_EQ(FakeResolver::asked["REALLockObject"], 2);

  FakeResolver::answers["REALLockObject"] = reinterpret_cast<void*>(&CountLock);
  EXPECT_EQ(cache.Lookup(rawfx::HostEntry::REALLockObject), reinterpret_cast<void*>(&CountLock));
  EXPECT_EQ(cache.Lookup(rawfx::HostEntry::REALLockObject), reinterpret_cast<void*>(&CountLock));
  EXPECT_EQ(FakeResolver::asked["REALLockObject"], 3) << "a found entry is cached";
}

TEST(HostEntryCache, AsksByTheHostsExactNames) {
  // Answers left by another test do no harm here, since this new cache asks once for each name
  // either way.
  FakeResolver::asked.clear();
  rawfx::HostEntryCache cache;
  cache.SetResolver(&FakeResolver::Resolve);
  for (int e = 0; e < static_cast<int>(rawfx::HostEntry::kCount); ++e) {
    cache.Lookup(static_cast<rawfx::HostEntry>(e));
  }
  for (const char* name :
       {"PluginGetPluginData", "PluginRegisterClass", "REALLockObject", "REALUnlockObject",
        "REALGetRBVersion", "pluginObjectType", "CreateInstance", "REALLoadObjectMethod"}) {
    // A name that was never asked for reads as 0 through operator[], so a misspelt name fails just
    // as a repeated question does.
    EXPECT_EQ(FakeResolver::asked[name], 1) << name;
  }
}

TEST(OwnData, AddsTheOffsetTheHostWroteIntoTheRecord) {
  alignas(8) uint8_t instance[64] = {};
  rawfx::ClassDeclaration record{};
  record.classDataOffset = 40;
  auto object = reinterpret_cast<rawfx::REALobject>(instance);
  EXPECT_EQ(rawfx::OwnData(object, record), instance + 40);
  rawfx::OwnData<int32_t>(object, record) = 7;
  // A little-endian target stores the low byte of the int32_t first, so byte 40 holds the 7.
  EXPECT_EQ(instance[40], 7);
}

}  // namespace
