// Class registration: what a well-formed declaration is, and how instances are laid out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host_test_support.h"

namespace rawhost_test {
namespace {

// Neither function is called in these tests; they give the tables a non-null address to register.
void Nothing(REALobject) {}
int32_t GetInteger(REALobject, Word) { return 0; }

// Accepted spellings: a blank on both sides of the equals sign, a negative value, a digit in the
// name and the largest Integer. One more than that, 2147483648, is among the refusals.
const char* const kGoodEntries[] = {"MIN = 0", "MAX = 1", "NEGATIVE = -7", "LARGE_2 = 2147483647"};

// A record exercising every kind of member; each case breaks one thing in a copy of it.
struct Fixture {
  // The declaration refers to these member arrays, so changing an element later changes what the
  // host reads. For the same reason a Fixture must not be copied: the copy's declaration would
  // still point at the original's tables. Flag sits at byte 0 and Level at byte 4, where its four
  // bytes end exactly at the data size of 8.
  PropertyDeclaration properties[3] = {
      Stored("Flag", "Boolean", 0),
      Stored("Level", "Single", 4),
      Accessed("Mode", "Sample.Modes", &GetInteger, &GetInteger),
  };
  // The two methods share a name but differ in parameters, which is allowed; a duplicate is the
  // same declaration text twice.
  MethodDeclaration methods[2] = {Method("Run()", &Nothing),
                                  Method("Run(times as Integer)", &Nothing)};
  const char* entries[4] = {kGoodEntries[0], kGoodEntries[1], kGoodEntries[2], kGoodEntries[3]};
  EnumDeclaration enums[1] = {{"Modes", "Integer", rawfx::kEnumerationFlags, entries, 4, {}}};
  ClassDeclaration d = Declare("Sample", nullptr, 8);
  Fixture() {
    SetProperties(d, properties);
    SetMethods(d, methods);
    SetEnums(d, enums);
  }
};

struct RefusalCase {
  const char* what;
  // Takes the fixture by reference so that the change reaches the arrays the declaration points
  // to.
  std::function<void(Fixture&)> breakIt;
  const char* error;  // part of the recorded message
};

// Each case changes one member and leaves the rest valid, so the message can be tied to that
// change. Level moved to byte 5 would end at byte 9, one past the data. The missing tables keep
// their non-zero counts, which is what makes a null table an error. A member without a name is
// reported by its index, others by their name. The two flag cases for methods and enumerations use
// the value that is right for the other kind, 32 and 4.
const RefusalCase kRefusals[] = {
    {"old record version", [](Fixture& f) { f.d.version = 12; }, "declaration version 12"},
    {"no class name", [](Fixture& f) { f.d.name = nullptr; }, "class name missing"},
    {"empty class name", [](Fixture& f) { f.d.name = ""; }, "class name missing"},
    {"unknown superclass", [](Fixture& f) { f.d.superName = "Elsewhere"; },
     "unknown superclass \"Elsewhere\""},
    {"negative data size", [](Fixture& f) { f.d.dataSize = -4; }, "instance data size -4"},
    {"negative property count", [](Fixture& f) { f.d.propertyCount = -1; },
     "negative property count"},
    {"negative method count", [](Fixture& f) { f.d.methodCount = -1; }, "negative method count"},
    {"negative enumeration count", [](Fixture& f) { f.d.enumCount = -1; },
     "negative enumeration count"},
    {"property table missing", [](Fixture& f) { f.d.properties = nullptr; },
     "property table missing"},
    {"method table missing", [](Fixture& f) { f.d.methods = nullptr; }, "method table missing"},
    {"enumeration table missing", [](Fixture& f) { f.d.enums = nullptr; },
     "enumeration table missing"},
    {"property without name", [](Fixture& f) { f.properties[1].name = nullptr; },
     "property 1: name missing"},
    {"property without type", [](Fixture& f) { f.properties[1].type = nullptr; },
     "\"Level\": type missing"},
    {"property flags", [](Fixture& f) { f.properties[2].flags = 0; }, "\"Mode\": flags must be 4"},
    {"property without getter", [](Fixture& f) { f.properties[2].getter = nullptr; },
     "\"Mode\": getter missing"},
    {"standard field past the data", [](Fixture& f) { f.properties[1].param = 5; },
     "\"Level\": field at byte 5 lies outside the 8 bytes"},
    {"standard field before the data", [](Fixture& f) { f.properties[0].param = -1; },
     "\"Flag\": field at byte -1"},
    {"standard field of an unknown type", [](Fixture& f) { f.properties[1].type = "Sample.Nope"; },
     "cannot store the type \"Sample.Nope\""},
    {"method without declaration", [](Fixture& f) { f.methods[0].declaration = nullptr; },
     "method 0: declaration missing"},
    {"method without function", [](Fixture& f) { f.methods[1].function = nullptr; },
     "\"Run(times as Integer)\": function missing"},
    {"method flags", [](Fixture& f) { f.methods[0].flags = 32; }, "\"Run()\": flags must be 4"},
    {"method declared twice", [](Fixture& f) { f.methods[1].declaration = "Run()"; },
     "\"Run()\": declared twice"},
    {"enumeration without name", [](Fixture& f) { f.enums[0].name = nullptr; },
     "enumeration 0: name missing"},
    {"enumeration base type", [](Fixture& f) { f.enums[0].type = "Single"; },
     "base type must be \"Integer\""},
    {"enumeration flags", [](Fixture& f) { f.enums[0].flags = 4; }, "flags must be 32"},
    {"negative entry count", [](Fixture& f) { f.enums[0].entryCount = -1; },
     "negative entry count"},
    {"entry table missing", [](Fixture& f) { f.enums[0].entries = nullptr; },
     "entry table missing"},
    {"entry without blanks", [](Fixture& f) { f.entries[1] = "MAX=1"; }, "entry 1 is not written"},
    {"entry without value", [](Fixture& f) { f.entries[1] = "MAX = "; }, "entry 1 is not written"},
    {"entry with a word for a value", [](Fixture& f) { f.entries[1] = "MAX = one"; },
     "entry 1 is not written"},
    {"entry without name", [](Fixture& f) { f.entries[0] = " = 0"; }, "entry 0 is not written"},
    {"entry out of Integer range", [](Fixture& f) { f.entries[3] = "LARGE = 2147483648"; },
     "entry 3 is not written"},
    {"null entry", [](Fixture& f) { f.entries[2] = nullptr; }, "entry 2 is not written"},
};

TEST(HostClasses, AMalformedDeclarationIsRefusedAndStaysUnknown) {
  {
    // The unchanged fixture has to register first; otherwise the refusals below could come from a
    // fault in the fixture itself.
    rawhost::Host host;
    Fixture good;
    host.RegisterClass(&good.d);
    ASSERT_TRUE(host.RegistrationErrors().empty()) << host.RegistrationErrors()[0];
    EXPECT_NE(host.FindClass("Sample"), nullptr);
  }
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.what);
    rawhost::Host host;
    Fixture f;
    c.breakIt(f);
    // A marker no registration should produce, as class data starts at a multiple of 16 and 999 is
    // odd; if it survives, the record was not written.
    f.d.classDataOffset = 999;
    // Taken before registering because a new host already knows classes of its own.
    auto known = host.Classes().size();
    host.RegisterClass(&f.d);
    // Exactly one message, so a single fault must not set off further ones.
    ASSERT_EQ(host.RegistrationErrors().size(), 1u);
    EXPECT_NE(host.RegistrationErrors()[0].find(c.error), std::string::npos)
        << host.RegistrationErrors()[0];
    EXPECT_EQ(host.Classes().size(), known);
    EXPECT_EQ(host.FindClass("Sample"), nullptr);
    EXPECT_EQ(f.d.classDataOffset, 999) << "a refused record must not be written";
  }
  rawhost::Host host;
  // A null record is reported like a malformed one, not dereferenced.
  host.RegisterClass(nullptr);
  EXPECT_EQ(host.RegistrationErrors().size(), 1u);
}

TEST(HostClasses, ADuplicateNameIsRefusedAndTheFirstClassStays) {
  rawhost::Host host;
  ClassDeclaration first = Declare("Twice", nullptr, 4);
  // The sizes differ, so replacing the first class by the second would change the layout of its
  // instances.
  ClassDeclaration second = Declare("Twice", nullptr, 8);
  host.RegisterClass(&first);
  host.RegisterClass(&second);
  ASSERT_EQ(host.RegistrationErrors().size(), 1u);
  EXPECT_NE(host.RegistrationErrors()[0].find("already registered"), std::string::npos);
  // Compares addresses: the host hands back the caller's own record, so that record has to outlive
  // its use by the host.
  EXPECT_EQ(host.DeclarationOf(host.FindClass("Twice")), &first);
}

TEST(HostClasses, EachClassDataFollowsItsSuperclassWithoutGaps) {
  rawhost::Host host;
  // Sizes as a filter base, a map effect and a tone effect would declare them.
  ClassDeclaration base = Declare("Base", "", 44);
  ClassDeclaration middle = Declare("Middle", "Base", 16);
  ClassDeclaration leaf = Declare("Leaf", "Middle", 12);
  ClassDeclaration sibling = Declare("Sibling", "Base", 56);
  // Superclasses come first, because a class whose superclass is not yet known is refused.
  for (ClassDeclaration* d : {&base, &middle, &leaf, &sibling}) host.RegisterClass(d);
  ASSERT_TRUE(host.RegistrationErrors().empty()) << host.RegistrationErrors()[0];

  // A non-zero header catches code that ignores the offset; 16 keeps the first part aligned.
  EXPECT_GT(base.classDataOffset, 0);
  EXPECT_EQ(base.classDataOffset % 16, 0);
  // With the base at offset B, Middle starts at B + 44 and Leaf at B + 60. The parts are packed
  // without padding, so the 16-byte alignment holds for the first part but not for those after it.
  EXPECT_EQ(middle.classDataOffset, base.classDataOffset + 44);
  EXPECT_EQ(leaf.classDataOffset, middle.classDataOffset + 16);
  // Sibling starts at the same offset as Middle. They don't collide, since no instance contains
  // both.
  EXPECT_EQ(sibling.classDataOffset, base.classDataOffset + 44);

  EXPECT_EQ(host.SuperclassOf(host.FindClass("Leaf")), host.FindClass("Middle"));
  EXPECT_EQ(host.SuperclassOf(host.FindClass("Base")), nullptr);
  std::vector<std::string> names;
  // Classes come in order of registration, after the two the host brings itself.
  for (REALclassRef cls : host.Classes()) names.push_back(host.DeclarationOf(cls)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"MemoryBlock", "UInt8()", "Base", "Middle", "Leaf",
                                             "Sibling"}));
}

TEST(HostClasses, ALaterHostWritesTheOffsetOfTheSameRecordAgain) {
  ClassDeclaration base = Declare("Base", nullptr, 44);
  ClassDeclaration child = Declare("Child", "Base", 4);
  Word first = 0;
  {
    // The inner scope ends this host before the next one is created, while the two records live
    // on.
    rawhost::Host host;
    host.RegisterClass(&base);
    host.RegisterClass(&child);
    first = child.classDataOffset;
  }
  child.classDataOffset = 12345;  // as an earlier host, or stray code, might have left it
  rawhost::Host host;
  host.RegisterClass(&base);
  host.RegisterClass(&child);
  EXPECT_TRUE(host.RegistrationErrors().empty());
  // The offset is computed afresh from the superclass, so the leftover 12345 has no influence and
  // an equal layout gives an equal result.
  EXPECT_EQ(child.classDataOffset, first);
}

TEST(HostClasses, ForeignClassReferencesAreRefused) {
  rawhost::Host host;
  int notAClass = 0;
  // The address belongs to a plain int, so the host has to reject it as a class it didn't hand
  // out.
  auto foreign = reinterpret_cast<REALclassRef>(&notAClass);
  EXPECT_THROW(host.DeclarationOf(foreign), rawhost::HostError);
  EXPECT_THROW(host.CreateInstance(foreign), rawhost::HostError);
  // Creating by an unknown name throws, whereas FindClass answers null for one.
  EXPECT_THROW(host.New("Nowhere"), rawhost::HostError);
  EXPECT_EQ(host.DeclarationOf(nullptr), nullptr);
}

}  // namespace
}  // namespace rawhost_test
