// Properties through the standard and the class's own accessors, and methods by their
// declaration strings, both found up the class chain.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "host/host.h"
#include "host_test_support.h"

namespace rawhost_test {
namespace {

// "Gadget" stores one field of each type for the standard accessors and another for its own
// accessors, so a test can tell which path a value took.
struct GadgetData {
  uint8_t flag;
  float single;
  double dbl;
  int32_t integer;
  int32_t mode;
  // Counted reference held by the object, given back in ReleaseParts.
  REALobject part;
  uint8_t ownFlag;
  float ownSingle;
  double ownDouble;
  int32_t ownInteger;
  int32_t ownMode;
  REALobject ownPart;
  Word lastParam;  // the parameter word the own accessors received
};
// Only name, superclass and size are set here. The fixture adds properties, enumerations, methods
// and the destructor before registering.
ClassDeclaration gGadget = Declare("Gadget", nullptr, sizeof(GadgetData));
// Looks up the data by Gadget's declaration, so given a Special it still yields the Gadget part.
GadgetData& Data(REALobject self) { return OwnData<GadgetData>(self, gGadget); }

// The member pointer is a template argument, so each property gets a separate plain function whose
// address can go into the declaration table.
template <class T, T GadgetData::*Field>
T OwnGet(REALobject self, Word param) {
  Data(self).lastParam = param;
  return Data(self).*Field;
}
// Records the parameter word before storing, so a test can see both that this setter ran and which
// word it was given.
template <class T, T GadgetData::*Field>
void OwnSet(REALobject self, Word param, T value) {
  Data(self).lastParam = param;
  Data(self).*Field = value;
}
// Leaves lastParam alone, so after a read of OwnFlag it still shows the word the setter received.
uint8_t GetFlagByte(REALobject self, Word) { return Data(self).ownFlag; }
bool GetOwnFlag(REALobject self, Word param) { return GetFlagByte(self, param) != 0; }
// Normalises to 0 or 1, which is why the test can compare the byte with 1.
void SetOwnFlag(REALobject self, Word param, bool value) {
  Data(self).lastParam = param;
  Data(self).ownFlag = value ? 1 : 0;
}
// Own object accessors as the plugin writes them: the slot and the caller each hold a reference.
REALobject GetOwnPart(REALobject self, Word) {
  rawhost::Host::Current().Lock(Data(self).ownPart);
  return Data(self).ownPart;
}
// Old and new value may each be null: the first assignment unlocks an empty slot, and storing null
// locks nothing.
void SetOwnPart(REALobject self, Word, REALobject value) {
  rawhost::Host::Current().Unlock(Data(self).ownPart);
  rawhost::Host::Current().Lock(value);
  Data(self).ownPart = value;
}
// Runs as Gadget's destructor, also for a Special. One test leaves objects in both slots on
// purpose, and without these unlocks the balance check would fail.
void ReleaseParts(REALobject self) {
  rawhost::Host::Current().Unlock(Data(self).part);
  rawhost::Host::Current().Unlock(Data(self).ownPart);
}

// The offset counts from the start of the class's data, not from the object's address.
#define GADGET_OFFSET(field) static_cast<Word>(offsetof(GadgetData, field))
// The trailing 3 is the parameter word handed to the own accessors; it differs from the zero
// lastParam starts with. ReadOnly has a null setter. Unknown names an enumeration that
// kGadgetEnums does not declare, which registration accepts and only a read reports.
const PropertyDeclaration kGadgetProperties[] = {
    Stored("Flag", "Boolean", GADGET_OFFSET(flag)),
    Stored("Single", "Single", GADGET_OFFSET(single)),
    Stored("Double", "Double", GADGET_OFFSET(dbl)),
    Stored("Integer", "Integer", GADGET_OFFSET(integer)),
    Stored("Mode", "Gadget.Modes", GADGET_OFFSET(mode)),
    Stored("Part", "Gadget", GADGET_OFFSET(part)),
    Accessed("OwnFlag", "Boolean", &GetOwnFlag, &SetOwnFlag, 3),
    Accessed("OwnSingle", "Single", &OwnGet<float, &GadgetData::ownSingle>,
             &OwnSet<float, &GadgetData::ownSingle>, 3),
    Accessed("OwnDouble", "Double", &OwnGet<double, &GadgetData::ownDouble>,
             &OwnSet<double, &GadgetData::ownDouble>, 3),
    Accessed("OwnInteger", "Integer", &OwnGet<int32_t, &GadgetData::ownInteger>,
             &OwnSet<int32_t, &GadgetData::ownInteger>, 3),
    Accessed("OwnMode", "Gadget.Modes", &OwnGet<int32_t, &GadgetData::ownMode>,
             &OwnSet<int32_t, &GadgetData::ownMode>, 3),
    Accessed("OwnPart", "Gadget", &GetOwnPart, &SetOwnPart),
    Accessed("ReadOnly", "Integer", &OwnGet<int32_t, &GadgetData::ownInteger>,
             static_cast<void (*)()>(nullptr)),
    Accessed("Unknown", "Gadget.Nope", &OwnGet<int32_t, &GadgetData::ownInteger>,
             &OwnSet<int32_t, &GadgetData::ownInteger>),
};
const char* const kModes[] = {"OFF = 0", "ON = 1"};
// The 2 is the number of strings in kModes and has to follow when that list changes.
const EnumDeclaration kGadgetEnums[] = {
    {"Modes", "Integer", rawfx::kEnumerationFlags, kModes, 2, {}}};

// Methods of every argument shape, plus an override and an inherited method in a subclass.
double Mix(REALobject self, int32_t i, float s, double d, bool b, REALobject o) {
  // Each argument adds a distinct amount, so a lost or misplaced one shows in the sum. For 1, 0.5,
  // 0.25, true and the object itself: 1 + 0.5 + 0.25 + 1000 + 10000 = 11001.75.
  return i + s + d + (b ? 1000 : 0) + (o == self ? 10000 : 0);
}
// The constant tells which implementation ran: 1 for Gadget's, 2 for the override in Special.
int32_t Which(REALobject) { return 1; }
int32_t WhichSpecial(REALobject) { return 2; }
int32_t Count(REALobject, int32_t n) { return n; }
// Declared under the name Count as well, so only the parameter list tells it from the method
// above.
int32_t CountTwice(REALobject, int32_t n, int32_t m) { return n + m; }
// Lookup compares the whole text. The two-parameter Count has no space after its comma, unlike
// Mix, and callers must write it the same way.
const MethodDeclaration kGadgetMethods[] = {
    Method("Mix(i as Integer, s as Single, d as Double, b as Boolean, o as Gadget) as Double",
           &Mix),
    Method("Which() as Integer", &Which),
    Method("Count(n as Integer) as Integer", &Count),
    Method("Count(n as Integer,m as Integer) as Integer", &CountTwice),
};

// "Special" overrides Which and shadows "Integer" with a property stored in its own data.
struct SpecialData {
  int32_t integer;
};
// Names its superclass by string; the fixture registers Gadget first.
ClassDeclaration gSpecial = Declare("Special", "Gadget", sizeof(SpecialData));
// Offset 0 is the start of Special's own data, where its only field lies, not the start of
// Gadget's.
const PropertyDeclaration kSpecialProperties[] = {Stored("Integer", "Integer", 0)};
const MethodDeclaration kSpecialMethods[] = {Method("Which() as Integer", &WhichSpecial)};

class HostMembers : public ::testing::Test {
 protected:
  // Runs for each test with a new host. The declarations are globals, so they are completed first
  // and then registered, superclass before subclass.
  void SetUp() override {
    SetProperties(gGadget, kGadgetProperties);
    SetEnums(gGadget, kGadgetEnums);
    SetMethods(gGadget, kGadgetMethods);
    gGadget.destructor = &ReleaseParts;
    SetProperties(gSpecial, kSpecialProperties);
    SetMethods(gSpecial, kSpecialMethods);
    host.RegisterClass(&gGadget);
    host.RegisterClass(&gSpecial);
    // The streamed text is evaluated only on failure, so element 0 exists whenever it is read.
    ASSERT_TRUE(host.RegistrationErrors().empty()) << host.RegistrationErrors()[0];
    gadget = host.New("Gadget");
  }
  // Drops the fixture's one reference, which runs ReleaseParts, and then checks the books. A test
  // therefore has to release what it created. If SetUp stopped early, gadget is still null and the
  // unlock does nothing.
  void TearDown() override {
    host.Unlock(gadget);
    EXPECT_TRUE(host.Balanced());
  }

  rawhost::Host host;
  REALobject gadget = nullptr;
};

// Checks the write against memory first and the read second, so a setter and getter that are wrong
// in the same way cannot cancel out. The field is passed by reference because it must be read
// after Set.
template <class T>
void RoundTrip(rawhost::Host& host, REALobject object, const char* property, T value,
               const T& field) {
  SCOPED_TRACE(property);
  host.Set<T>(object, property, value);
  EXPECT_EQ(field, value);
  EXPECT_EQ(host.Get<T>(object, property), value);
}

TEST_F(HostMembers, StandardAccessorsStoreTheDeclaredTypeAtTheParameterOffset) {
  GadgetData& d = Data(gadget);
  // Done by hand rather than with RoundTrip, because the property is a bool while the field behind
  // it is a byte.
  host.Set<bool>(gadget, "Flag", true);
  EXPECT_EQ(d.flag, 1);
  EXPECT_TRUE(host.Get<bool>(gadget, "Flag"));
  d.flag = 2;  // any non-zero byte a plugin stores reads as true
  EXPECT_TRUE(host.Get<bool>(gadget, "Flag"));
  RoundTrip<float>(host, gadget, "Single", 0.1f, d.single);
  // Far beyond the range of a float, so a path that narrows the value would fail.
  RoundTrip<double>(host, gadget, "Double", -2.5e300, d.dbl);
  RoundTrip<int32_t>(host, gadget, "Integer", -123456, d.integer);
  RoundTrip<int32_t>(host, gadget, "Mode", 1, d.mode);
  EXPECT_EQ(d.lastParam, 0) << "no own accessor was called";
}

TEST_F(HostMembers, OwnAccessorsReceiveTheParameterWord) {
  GadgetData& d = Data(gadget);
  host.Set<bool>(gadget, "OwnFlag", true);
  // The word given in the property's declaration, passed through unchanged.
  EXPECT_EQ(d.lastParam, 3);
  EXPECT_EQ(d.ownFlag, 1);
  EXPECT_TRUE(host.Get<bool>(gadget, "OwnFlag"));
  RoundTrip<float>(host, gadget, "OwnSingle", 3.25f, d.ownSingle);
  RoundTrip<double>(host, gadget, "OwnDouble", 1.0 / 3, d.ownDouble);
  RoundTrip<int32_t>(host, gadget, "OwnInteger", 77, d.ownInteger);
  RoundTrip<int32_t>(host, gadget, "OwnMode", 0, d.ownMode);
  EXPECT_EQ(d.lastParam, 3);
  EXPECT_EQ(d.flag + d.single + d.dbl + d.integer + d.mode, 0) << "no standard field touched";
}

TEST_F(HostMembers, ObjectPropertiesHoldAReferenceAndGettersHandOneToTheCaller) {
  // The standard accessors and the class's own must keep the same counts, so both go through the
  // same steps.
  for (const char* property : {"Part", "OwnPart"}) {
    SCOPED_TRACE(property);
    REALobject first = host.New("Gadget");
    REALobject second = host.New("Special");  // a subclass fits a Gadget property
    host.Set<REALobject>(gadget, property, first);
    // One reference from creation, one held by the property.
    EXPECT_EQ(host.RefCount(first), 2);
    host.Set<REALobject>(gadget, property, second);
    // Replacing the value gave back the property's reference to the old object.
    EXPECT_EQ(host.RefCount(first), 1);
    EXPECT_EQ(host.RefCount(second), 2);

    REALobject got = host.Get<REALobject>(gadget, property);
    EXPECT_EQ(got, second);
    // Creation, property and the caller's copy make three; the unlock below returns the caller's.
    EXPECT_EQ(host.RefCount(second), 3);
    host.Unlock(got);

    // Storing null empties the property and releases what it held.
    host.Set<REALobject>(gadget, property, nullptr);
    EXPECT_EQ(host.RefCount(second), 1);
    EXPECT_EQ(host.Get<REALobject>(gadget, property), nullptr);
    host.Set<REALobject>(gadget, property, first);  // left for the destructor to release
    // Now only the property keeps this object alive, until it is replaced or the gadget is
    // destroyed.
    host.Unlock(first);
    host.Unlock(second);
  }
  // The gadget itself plus the object left in each of the two properties: 1 + 2 = 3.
  EXPECT_EQ(host.LiveObjects(), 3);
}

TEST_F(HostMembers, MisuseOfAPropertyIsAnError) {
  // A live object that is not a Gadget, for the last row of the table.
  REALobject block = host.NewMemoryBlock(8);
  struct Misuse {
    const char* what;
    std::function<void()> call;
  };
  // The first rows ask for a type other than the declared one. The rest cover names that cannot be
  // resolved, a null object, a missing setter and an object of the wrong class.
  const Misuse kMisuse[] = {
      {"Boolean read as Single", [&] { host.Get<float>(gadget, "Flag"); }},
      {"Single written as Double", [&] { host.Set<double>(gadget, "Single", 1.0); }},
      {"enumeration read as Boolean", [&] { host.Get<bool>(gadget, "Mode"); }},
      {"object read as Integer", [&] { host.Get<int32_t>(gadget, "Part"); }},
      {"Integer read as object", [&] { host.Get<REALobject>(gadget, "Integer"); }},
      {"unknown enumeration", [&] { host.Get<int32_t>(gadget, "Unknown"); }},
      {"no such property", [&] { host.Get<int32_t>(gadget, "Nothing"); }},
      {"property on nil", [&] { host.Get<int32_t>(nullptr, "Integer"); }},
      {"read-only property", [&] { host.Set<int32_t>(gadget, "ReadOnly", 5); }},
      {"object of another class", [&] { host.Set<REALobject>(gadget, "Part", block); }},
  };
  for (const Misuse& m : kMisuse) {
    SCOPED_TRACE(m.what);
    EXPECT_THROW(m.call(), rawhost::HostError);
  }
  // ReadOnly reads this field, so the refused write of 5 must not have reached it.
  EXPECT_EQ(Data(gadget).ownInteger, 0);
  // The refused assignment must not have taken a reference either.
  EXPECT_EQ(host.RefCount(block), 1);
  host.Unlock(block);
}

TEST_F(HostMembers, ASubclassPropertyHidesTheSuperclassesAndInheritedOnesUseTheirPart) {
  REALobject special = host.New("Special");
  host.Set<int32_t>(special, "Integer", 5);
  EXPECT_EQ(OwnData<SpecialData>(special, gSpecial).integer, 5);
  // The same name in Gadget's part stays untouched: both fields exist in the object, and the
  // nearest class wins.
  EXPECT_EQ(Data(special).integer, 0);
  host.Set<float>(special, "Single", 2.0f);  // declared by Gadget: stored in Gadget's part
  EXPECT_EQ(Data(special).single, 2.0f);
  host.Unlock(special);
}

TEST_F(HostMembers, MethodsAreFoundByTheExactDeclarationUpTheChain) {
  REALobject special = host.New("Special");
  EXPECT_EQ(host.Call<int32_t>(gadget, "Which() as Integer"), 1);
  EXPECT_EQ(host.Call<int32_t>(special, "Which() as Integer"), 2) << "the override wins";
  // Special declares no Count, so this is found one step up, in Gadget.
  EXPECT_EQ(host.Call<int32_t>(special, "Count(n as Integer) as Integer", 4), 4);
  EXPECT_EQ(host.Call<int32_t>(special, "Count(n as Integer,m as Integer) as Integer", 4, 5), 9);
  // The extra parentheses keep the commas of the template list from splitting the macro's
  // arguments.
  EXPECT_EQ((host.Call<double, int32_t, float, double, bool, REALobject>(
                gadget,
                "Mix(i as Integer, s as Single, d as Double, b as Boolean, o as Gadget) as Double",
                1, 0.5f, 0.25, true, gadget)),
            11001.75);

  // Near misses: no return type, wrong case, a doubled space, a space after the comma, and empty
  // text. Each must find nothing, since lookup does not normalise.
  for (const char* near : {"Which()", "Which() as integer", "Which()  as Integer",
                           "Count(n as Integer, m as Integer) as Integer", ""}) {
    SCOPED_TRACE(near);
    EXPECT_EQ(host.FindMethod(special, near), nullptr);
  }
  EXPECT_EQ(host.FindMethod(nullptr, "Which() as Integer"), nullptr);
  // Written out instead of EXPECT_THROW because the message itself is checked.
  try {
    host.Call<int32_t>(special, "Which()");
    ADD_FAILURE() << "called a method that is not declared";
  } catch (const rawhost::HostError& error) {
    // The message lists what is declared, which is what a mistyped declaration needs.
    EXPECT_NE(std::string(error.what()).find("\"Which() as Integer\""), std::string::npos);
  }
  host.Unlock(special);
}

}  // namespace
}  // namespace rawhost_test
