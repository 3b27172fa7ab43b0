// The resolver and the entry points, as the plugin reaches them: by name, through plain
// function addresses, serving whichever host is current.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "host_test_support.h"

namespace rawhost_test {
namespace {

// The exact-name test and the withholding test both walk this list, so an entry added here is
// checked for lookup, counting and withholding at once.
const char* const kEntryNames[] = {
    "RegisterPluginVersion", "REALGetRBVersion", "PluginRegisterClass",
    "PluginGetPluginData",   "REALLockObject",   "REALUnlockObject",
    "pluginObjectType",      "CreateInstance",   "REALLoadObjectMethod",
};

TEST(HostEntries, EveryEntryIsAnsweredByItsExactNameOnly) {
  rawhost::Host host;
  rawfx::EntryResolver resolve = host.Resolver();
  for (const char* name : kEntryNames) {
    SCOPED_TRACE(name);
    EXPECT_NE(resolve(name), nullptr);
    // The host is new and each name is asked for once, so any other count means lookups are being
    // charged to the wrong name.
    EXPECT_EQ(host.ResolveCount(name), 1);
  }
  // Near misses: wrong case, a trailing space, an extra letter, nothing at all, and a fragment of
  // a real name. A lookup that trims, folds case or matches prefixes fails here.
  for (const char* near : {"pluginobjecttype", "REALLockObject ", "CreateInstances", "", "Lock"}) {
    SCOPED_TRACE(near);
    EXPECT_EQ(resolve(near), nullptr);
    EXPECT_EQ(host.ResolveCount(near), 1);  // asked for, even though unknown
  }
  EXPECT_EQ(resolve(nullptr), nullptr);
  // Lock and unlock have the same shape, so a table that gave both names one address would
  // otherwise go unnoticed until the counts drifted.
  EXPECT_NE(resolve("REALLockObject"), resolve("REALUnlockObject"));
}

TEST(HostEntries, WithheldEntriesAnswerNullAndEveryAskIsCounted) {
  rawhost::Host host;
  for (const char* name : kEntryNames) {
    SCOPED_TRACE(name);
    // This ask counts too. The address is kept to show that lifting the withholding brings back
    // the same function.
    void* answered = host.Resolver()(name);
    host.Withhold(name);
    EXPECT_EQ(host.Resolver()(name), nullptr);
    EXPECT_EQ(host.Resolver()(name), nullptr);
    // One ask before withholding and two during it: 1 + 2 = 3, so refused asks count like answered
    // ones.
    EXPECT_EQ(host.ResolveCount(name), 3);
    host.Withhold(name, false);
    EXPECT_EQ(host.Resolver()(name), answered);
  }
  EXPECT_EQ(host.ResolveCount("never asked"), 0);
}

TEST(HostEntries, VersionsGoBothWays) {
  rawhost::Host host;
  auto version = Entry<rawfx::REALGetRBVersionFn>(host, "REALGetRBVersion");
  // Exact comparison of doubles is intended: the value is handed through without arithmetic, so it
  // must equal the same literal.
  EXPECT_EQ(version(), 2019.011);
  for (double v : {2013.04, 2013.03, 100.0, 0.0}) {
    host.SetVersion(v);
    EXPECT_EQ(version(), v);
  }

  // -1 stands for a plugin that has not announced itself yet.
  EXPECT_EQ(host.AnnouncedPluginVersion(), -1);
  Entry<rawfx::RegisterPluginVersionFn>(host, "RegisterPluginVersion")(13);
  EXPECT_EQ(host.AnnouncedPluginVersion(), 13);
}

TEST(HostEntries, OneHostAtATimeAndTheEntriesServeTheCurrentOne) {
  // Declared outside the block because the address has to outlive the first host.
  void* lock = nullptr;
  {
    rawhost::Host host;
    EXPECT_EQ(&rawhost::Host::Current(), &host);
    EXPECT_THROW(rawhost::Host{}, rawhost::HostError);
    // The refused second construction must leave the first host registered as the current one.
    EXPECT_EQ(&rawhost::Host::Current(), &host);
    lock = host.Resolver()("REALLockObject");
  }
  EXPECT_THROW(rawhost::Host::Current(), rawhost::HostError);

  // A later host answers with the same addresses, so a plugin's cache stays valid across
  // hosts, and the entries then reach the new host.
  rawhost::Host next;
  EXPECT_EQ(next.Resolver()("REALLockObject"), lock);
  REALobject block = next.NewMemoryBlock(4);
  reinterpret_cast<rawfx::REALLockObjectFn>(lock)(block);
  // One reference from creation and one from the lock, which shows that the old address now works
  // on the new host's books.
  EXPECT_EQ(next.RefCount(block), 2);
  // Two unlocks: one undoes the lock, the other gives up the creation reference and destroys the
  // block.
  Entry<rawfx::REALUnlockObjectFn>(next, "REALUnlockObject")(block);
  Entry<rawfx::REALUnlockObjectFn>(next, "REALUnlockObject")(block);
  EXPECT_TRUE(next.Balanced());
}

TEST(HostEntries, TheResolverAnswersNothingWithoutAHost) {
  rawfx::EntryResolver resolve = nullptr;
  { resolve = rawhost::Host().Resolver(); }
  EXPECT_EQ(resolve("REALLockObject"), nullptr);
}

// The whole round trip a plugin makes, through resolved entries only.
struct Counter {
  // Must start at zero: the round trip expects the first Add of 5 to return 5.
  int32_t value;
};
ClassDeclaration gCounterClass = Declare("Counter", nullptr, sizeof(Counter));
// Returns the new total rather than the amount added, so consecutive calls show that the state
// stays in the object.
int32_t CounterAdd(REALobject self, int32_t amount) {
  return OwnData<Counter>(self, gCounterClass).value += amount;
}
const MethodDeclaration kCounterMethods[] = {
    Method("Add(amount as Integer) as Integer", &CounterAdd)};

TEST(HostEntries, APluginsRoundTripThroughTheEntries) {
  rawhost::Host host;
  // Methods are attached before the class is registered, so the host is handed a complete
  // declaration.
  SetMethods(gCounterClass, kCounterMethods);
  Entry<rawfx::PluginRegisterClassFn>(host, "PluginRegisterClass")(&gCounterClass);
  // An assertion, because every later step needs the class to exist.
  ASSERT_TRUE(host.RegistrationErrors().empty());

  auto type = Entry<rawfx::pluginObjectTypeFn>(host, "pluginObjectType");
  REALclassRef cls = type("Counter");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(type("Nothing"), nullptr);
  EXPECT_EQ(type(nullptr), nullptr);

  auto create = Entry<rawfx::CreateInstanceFn>(host, "CreateInstance");
  EXPECT_EQ(create(nullptr), nullptr);
  REALobject counter = create(cls);
  ASSERT_NE(counter, nullptr);

  auto data = Entry<rawfx::PluginGetPluginDataFn>(host, "PluginGetPluginData");
  // The entry and the test helper work out the data address separately and must agree, or the
  // plugin and the host would use different memory.
  EXPECT_EQ(data(counter, cls), &OwnData<Counter>(counter, gCounterClass));

  auto load = Entry<rawfx::REALLoadObjectMethodFn>(host, "REALLoadObjectMethod");
  // The entry gives back an address without a type. The cast has to match CounterAdd exactly, with
  // the object as first argument, since nothing checks it at the call.
  auto add = reinterpret_cast<int32_t (*)(REALobject, int32_t)>(
      load(counter, "Add(amount as Integer) as Integer"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(counter, 5), 5);
  // 0 + 5 = 5 in the first call, then 5 - 2 = 3 in this one.
  EXPECT_EQ(add(counter, -2), 3);
  EXPECT_EQ(load(counter, nullptr), nullptr);
  EXPECT_EQ(load(nullptr, "Add(amount as Integer) as Integer"), nullptr);

  auto lockEntry = Entry<rawfx::REALLockObjectFn>(host, "REALLockObject");
  auto unlockEntry = Entry<rawfx::REALUnlockObjectFn>(host, "REALUnlockObject");
  // Null is accepted and ignored by both entries, so callers need not test an empty reference
  // first.
  lockEntry(nullptr);
  unlockEntry(nullptr);
  lockEntry(counter);
  unlockEntry(counter);
  EXPECT_EQ(host.RefCount(counter), 1);
  // The count went 1, 2, 1. This unlock takes it to 0 and destroys the counter, which leaves the
  // books balanced.
  unlockEntry(counter);
  EXPECT_TRUE(host.Balanced());
}

// Faults the plugin commits through an entry point cannot be thrown across its frames.
TEST(HostEntriesDeathTest, AFaultThroughAnEntryStopsWithTheHostsMessage) {
  // Threadsafe death tests run the test binary again, which an emulator cannot
  // (RAWFX_TEST_FORK_ONLY); no thread runs yet when death tests start, so forking alone is sound
  // there.
  GTEST_FLAG_SET(death_test_style, RAWFX_TEST_FORK_ONLY ? "fast" : "threadsafe");
  // The block runs in a child process, so its host never becomes current in this one. The first
  // unlock destroys the block, and the second must stop the process with this message.
  EXPECT_DEATH(
      {
        rawhost::Host host;
        REALobject block = host.NewMemoryBlock(1);
        auto unlock = Entry<rawfx::REALUnlockObjectFn>(host, "REALUnlockObject");
        unlock(block);
        unlock(block);
      },
      "REALUnlockObject: .* is not a live object");
  // The address of a local int stands in for a class reference, so the host has to recognise its
  // own references instead of following the pointer.
  EXPECT_DEATH(
      {
        rawhost::Host host;
        int notAClass = 0;
        Entry<rawfx::CreateInstanceFn>(
            host, "CreateInstance")(reinterpret_cast<REALclassRef>(&notAClass));
      },
      "CreateInstance: .* is not a class reference of this host");
}

}  // namespace
}  // namespace rawhost_test
