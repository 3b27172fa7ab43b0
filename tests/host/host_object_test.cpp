// Objects: construction and destruction along the class chain, data addresses, references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host_test_support.h"

namespace rawhost_test {
namespace {

// A three-class chain whose constructors and destructors log themselves and check that
// they see their own data as the host and the previous step left it.
struct Part {
  // Zero when the constructor starts, then the class's data offset until the destructor checks it.
  int32_t mark;
  // Never written here; it only shows that data beyond the first field also starts at zero.
  int32_t spare;
};
// Shared by the tests of this file, so SetUp clears it before each one.
std::vector<std::string> gLog;
ClassDeclaration gRoot = Declare("Root", nullptr, sizeof(Part));
ClassDeclaration gMiddle = Declare("Middle", "Root", sizeof(Part));
ClassDeclaration gLeaf = Declare("Leaf", "Middle", sizeof(Part));

// The declaration is a template argument, so each class gets a plain function that still knows
// which class it serves. It logs \"Root+\" for zeroed data and \"Root+dirty\" otherwise.
template <ClassDeclaration* D>
void Construct(REALobject self) {
  Part& part = OwnData<Part>(self, *D);
  gLog.push_back(std::string(D->name) + (part.mark == 0 && part.spare == 0 ? "+" : "+dirty"));
  // A mark taken from the class's own offset differs between classes with different offsets, so a
  // write into a neighbour's part can be recognised.
  part.mark = static_cast<int32_t>(D->classDataOffset);
}
// Logs \"Leaf-\" if the mark from Construct survived and \"Leaf-overwritten\" if another part of
// the chain wrote over it.
template <ClassDeclaration* D>
void Destruct(REALobject self) {
  bool intact = OwnData<Part>(self, *D).mark == static_cast<int32_t>(D->classDataOffset);
  gLog.push_back(std::string(D->name) + (intact ? "-" : "-overwritten"));
}

class HostObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    // Superclasses come first, since each later class names the one before it.
    for (ClassDeclaration* d : {&gRoot, &gMiddle, &gLeaf}) host.RegisterClass(d);
    ASSERT_TRUE(host.RegistrationErrors().empty());
  }
  // Makes every test of this fixture release the objects it creates.
  void TearDown() override { EXPECT_TRUE(host.Balanced()); }

  // Runs once, before the first SetUp, so the constructors and destructors are in place when the
  // classes are registered.
  static void SetUpTestSuite() {
    gRoot.constructor = &Construct<&gRoot>;
    gRoot.destructor = &Destruct<&gRoot>;
    gMiddle.constructor = &Construct<&gMiddle>;
    gMiddle.destructor = &Destruct<&gMiddle>;
    gLeaf.constructor = &Construct<&gLeaf>;
    gLeaf.destructor = &Destruct<&gLeaf>;
  }

  rawhost::Host host;
};

TEST_F(HostObjects, ConstructorsRunSuperclassFirstAndDestructorsSubclassFirst) {
  REALobject leaf = host.New("Leaf");
  EXPECT_EQ(gLog, (std::vector<std::string>{"Root+", "Middle+", "Leaf+"}));
  // Drops the constructor entries so that the next comparison sees the destructors alone.
  gLog.clear();
  host.Unlock(leaf);
  EXPECT_EQ(gLog, (std::vector<std::string>{"Leaf-", "Middle-", "Root-"}));
}

TEST_F(HostObjects, EachClassOfTheChainHasItsOwnDataInTheInstance) {
  REALobject leaf = host.New("Leaf");
  REALobject middle = host.New("Middle");
  auto* base = reinterpret_cast<uint8_t*>(leaf);
  // Data offsets count from the object's address, and each class of the chain has its own.
  EXPECT_EQ(host.DataOf(leaf, host.FindClass("Root")), base + gRoot.classDataOffset);
  EXPECT_EQ(host.DataOf(leaf, host.FindClass("Middle")), base + gMiddle.classDataOffset);
  EXPECT_EQ(host.DataOf(leaf, host.FindClass("Leaf")), base + gLeaf.classDataOffset);

  // Asking for a class the object does not belong to is answered with null, not an error. Null
  // objects and null classes are treated the same way below.
  EXPECT_EQ(host.DataOf(middle, host.FindClass("Leaf")), nullptr) << "a Middle is no Leaf";
  EXPECT_EQ(host.DataOf(middle, host.FindClass("MemoryBlock")), nullptr);
  EXPECT_EQ(host.DataOf(nullptr, host.FindClass("Leaf")), nullptr);
  EXPECT_EQ(host.DataOf(leaf, nullptr), nullptr);

  EXPECT_TRUE(host.IsA(leaf, "Root"));
  EXPECT_FALSE(host.IsA(middle, "Leaf"));
  EXPECT_FALSE(host.IsA(nullptr, "Root"));
  EXPECT_EQ(host.ClassOf(middle), host.FindClass("Middle"));
  host.Unlock(leaf);
  host.Unlock(middle);
}

TEST_F(HostObjects, ReferencesAreCountedAndTheLastUnlockDestroys) {
  REALobject a = host.New("Root");
  REALobject b = host.New("Leaf");
  EXPECT_EQ(host.LiveObjects(), 2);
  EXPECT_EQ(host.LiveReferences(), 2);
  host.Lock(a);
  host.Lock(a);
  host.Lock(nullptr);
  EXPECT_EQ(host.RefCount(a), 3);
  // Three references to the first object and one to the second.
  EXPECT_EQ(host.LiveReferences(), 4);
  host.Unlock(nullptr);
  host.Unlock(a);
  host.Unlock(a);
  EXPECT_EQ(host.RefCount(a), 1);
  EXPECT_FALSE(host.Balanced());
  host.Unlock(a);
  // Asking for the count of a destroyed object gives 0, whereas locking or unlocking it throws.
  EXPECT_EQ(host.RefCount(a), 0);
  EXPECT_EQ(host.LiveObjects(), 1);
  host.Unlock(b);
}

TEST_F(HostObjects, ADeadObjectCannotBeLockedOrUnlocked) {
  // Kept alive so that the totals at the end should be 1; a refused unlock that still counted down
  // would show as 0.
  REALobject kept = host.New("Root");
  REALobject dead = host.New("Root");
  host.Unlock(dead);
  EXPECT_THROW(host.Unlock(dead), rawhost::HostError);
  EXPECT_THROW(host.Lock(dead), rawhost::HostError);
  EXPECT_THROW(host.DataOf(dead, host.FindClass("Root")), rawhost::HostError);
  EXPECT_THROW(host.FindMethod(dead, "Run()"), rawhost::HostError);
  EXPECT_EQ(host.LiveObjects(), 1) << "a refused unlock must not touch the books";
  EXPECT_EQ(host.LiveReferences(), 1);
  host.Unlock(kept);
}

TEST_F(HostObjects, WritingAtTheObjectAddressInsteadOfTheDataIsCaught) {
  REALobject object = host.New("Root");
  // Keeps the first four bytes of the object so the damage can be undone later.
  int32_t saved;
  std::memcpy(&saved, object, sizeof saved);
  const int32_t stray = 7;  // what code that ignores classDataOffset would write
  std::memcpy(object, &stray, sizeof stray);
  try {
    // The header has to be checked before anything is released, since the same object is unlocked
    // again below.
    host.Unlock(object);
    ADD_FAILURE() << "an overwritten header went unnoticed";
  } catch (const rawhost::HostError& error) {
    EXPECT_NE(std::string(error.what()).find("overwritten"), std::string::npos) << error.what();
  }
  // With the header restored the object can be released normally, which the balance check in
  // TearDown requires.
  std::memcpy(object, &saved, sizeof saved);
  host.Unlock(object);
}

// An object that holds another releases it in its destructor, re-entering the host.
struct Holder {
  REALobject held;
};
// The destructor is attached in the test that registers this class.
ClassDeclaration gHolder = Declare("Holder", nullptr, sizeof(Holder));
// Goes through the resolved entry as a plugin would, while the host is still busy with the outer
// unlock. A host that held a non-recursive lock during destruction would hang here.
void ReleaseHeld(REALobject self) {
  Entry<rawfx::REALUnlockObjectFn>(rawhost::Host::Current(),
                                   "REALUnlockObject")(OwnData<Holder>(self, gHolder).held);
}

TEST_F(HostObjects, ADestructorMayReleaseWhatItHolds) {
  gHolder.destructor = &ReleaseHeld;
  host.RegisterClass(&gHolder);
  REALobject outer = host.New("Holder");
  REALobject inner = host.New("Holder");
  REALobject leaf = host.New("Leaf");
  OwnData<Holder>(outer, gHolder).held = inner;  // each takes over the creation reference
  OwnData<Holder>(inner, gHolder).held = leaf;
  EXPECT_EQ(host.LiveObjects(), 3);
  gLog.clear();
  // One unlock brings down all three: outer releases inner, and inner releases the leaf, whose
  // destructors write the log. TearDown then confirms that nothing is left.
  host.Unlock(outer);
  EXPECT_EQ(gLog, (std::vector<std::string>{"Leaf-", "Middle-", "Root-"}));
}

TEST_F(HostObjects, ReferencesFromManyThreadsAddUp) {
  REALobject shared = host.New("Leaf");
  auto lock = Entry<rawfx::REALLockObjectFn>(host, "REALLockObject");
  auto unlock = Entry<rawfx::REALUnlockObjectFn>(host, "REALUnlockObject");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread locks fully before it unlocks, so the count cannot reach zero midway and
      // destroy the object.
      for (int i = 0; i < 2000; ++i) lock(shared);
      for (int i = 0; i < 1999; ++i) unlock(shared);
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread leaves 2000 - 1999 = 1 reference, so four threads and the creation reference make
  // 5. A lost update would change the sum.
  EXPECT_EQ(host.RefCount(shared), 5);
  EXPECT_EQ(host.LiveReferences(), 5);
  for (int i = 0; i < 5; ++i) host.Unlock(shared);
}

}  // namespace
}  // namespace rawhost_test
