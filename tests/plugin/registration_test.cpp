/*
 * Compares the class declarations the plugin registers with a hand-written table, and checks where
 * the host places each class's data. The fixture's host already has the classes, while the flag
 * test starts the module itself on two hosts in turn. Records are looked up by name, so the
 * library's list, the host's copy of the declaration and the table row can be set side by side.
 * The records outlive a host, so the flag test has to restore the one it changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/plugin_main.h"
#include "plugin/portability.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx_test::PluginTest;

// One expected declaration. The counts cover what the class itself declares, not what it inherits:
// GainEffectRaw's 3 properties include a Mask of its own although MapEffectRaw has one too.
struct ClassCase {
  const char* name;
  const char* superName;
  int dataSize32;  // own data on the 32-bit platform
  int dataSize64;  // and on every 64-bit target
  const char* interfaces;
  int properties, methods, enums;
};
// What the host must see, in registration order. The library's list of classes
// (RegisteredClasses) is checked against this table, not the other way round.
const ClassCase kClasses[] = {
    {"MapEffectRaw", "MPImageFilterRaw", 16, 32, "IRawBitmapProcessor", 1, 4, 0},
    {"EqualizeEffectRaw", "MapEffectRaw", 4, 8, "IRawBitmapProcessor, IRawBitmapProcessorAsync", 1,
     4, 0},
    {"ContrastStretchEffectRaw", "MapEffectRaw", 4, 8,
     "IRawBitmapProcessor, IRawBitmapProcessorAsync", 1, 4, 0},
    {"GainEffectRaw", "MapEffectRaw", 12, 16, "IRawBitmapProcessor", 3, 6, 0},
    {"ExposureEffectRaw", "MapEffectRaw", 8, 16, "IRawBitmapProcessor, IRawBitmapProcessorAsync", 2,
     6, 0},
    {"ReplaceColorEffectRaw", "MPImageFilterRaw", 56, 64,
     "IRawBitmapProcessor, IRawBitmapProcessorAsync", 4, 6, 1},
    {"RankOrderEffectRaw", "MPImageFilterRaw", 8, 16,
     "IRawBitmapProcessor, IRawBitmapProcessorAsync", 2, 2, 1},
    {"SelectiveColorEffectRaw", "MPImageFilterRaw", 236, 288,
     "IRawBitmapProcessor, IRawBitmapProcessorAsync", 3, 7, 1},
};

// Takes a std::string so that == compares characters; between two const char* it would compare
// addresses.
const ClassCase* CaseOf(const std::string& name) {
  for (const auto& c : kClasses) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Keeps the host's order, which the caller relies on. The suffix leaves out classes that are not
// the plugin's, such as the superclass MPImageFilterRaw.
std::vector<std::string> PluginClassNames(rawhost::Host& host) {
  std::vector<std::string> names;
  for (rawfx::REALclassRef cls : host.Classes()) {
    std::string name = host.DeclarationOf(cls)->name;
    if (name.ends_with("EffectRaw")) names.push_back(name);
  }
  return names;
}

TEST_F(PluginTest, RegistersEveryClassInOrderWithItsDeclaration) {
  EXPECT_TRUE(host.RegistrationErrors().empty());
  std::vector<std::string> expected;
  for (const auto& c : kClasses) expected.push_back(c.name);
  // Comparing whole vectors catches a missing, extra, repeated or misplaced class. MapEffectRaw
  // has to come before the four classes that name it as their superclass.
  EXPECT_EQ(PluginClassNames(host), expected);

  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    SCOPED_TRACE(record->name);
    const ClassCase* row = CaseOf(record->name);
    ASSERT_NE(row, nullptr) << "a registered class needs its row in kClasses";
    const ClassCase& c = *row;
    rawfx::REALclassRef cls = host.FindClass(c.name);
    ASSERT_NE(cls, nullptr);
    const rawfx::ClassDeclaration& d = *host.DeclarationOf(cls);
    EXPECT_EQ(d.version, 13);
    EXPECT_STREQ(d.superName, c.superName);
    EXPECT_EQ(host.SuperclassOf(cls), host.FindClass(c.superName));
    EXPECT_STREQ(d.interfaces, c.interfaces);
    EXPECT_EQ(d.propertyCount, c.properties);
    EXPECT_EQ(d.methodCount, c.methods);
    EXPECT_EQ(d.enumCount, c.enums);
    EXPECT_EQ(d.enums == nullptr, c.enums == 0);
    // Tests the bit only, because start-up adds it to whatever else the word holds.
    EXPECT_NE(d.flags & rawfx::kDeclarationFlags, 0);
    // Sizes differ with the pointer size: EqualizeEffectRaw's 4 or 8 bytes are the room for one
    // object reference.
    EXPECT_EQ(d.dataSize, RAWFX_32BIT ? c.dataSize32 : c.dataSize64);
    ASSERT_GE(d.propertyCount, 1);
    // Every class declares Mask first.
    EXPECT_STREQ(d.properties[0].name, "Mask");
    EXPECT_STREQ(d.properties[0].type, "RawBitmapMask");
    EXPECT_EQ(d.properties[0].flags, 4);
    EXPECT_EQ(d.properties[0].param, 0);
    for (rawfx::Word m = 0; m < d.methodCount; ++m) EXPECT_EQ(d.methods[m].flags, 4);
    for (rawfx::Word e = 0; e < d.enumCount; ++e) EXPECT_EQ(d.enums[e].flags, 32);
  }
}

TEST(Registration, StartUpAddsFlagFourAndKeepsTheOtherBits) {
  rawfx::ClassDeclaration* record = nullptr;
  {
    rawhost::Host host;
    rawcompanion::Register(host);
    rawfx_test::PluginModuleOnce().Start(host);
    // The host exposes the record as const, but the test has to write its flags. The pointer is
    // used after this host is gone.
    record =
        const_cast<rawfx::ClassDeclaration*>(host.DeclarationOf(host.FindClass("MapEffectRaw")));
    ASSERT_NE(record, nullptr);
  }
  const rawfx::Word before = record->flags;
  // Bit 4 is clear in 0x100, so 0x104 shows that start-up sets the bit without assigning the whole
  // word, which would leave 4.
  record->flags = 0x100;
  rawhost::Host host;
  rawcompanion::Register(host);
  rawfx_test::PluginModuleOnce().Start(host);
  EXPECT_EQ(record->flags, 0x104);
  record->flags = before;
  EXPECT_TRUE(host.Balanced());
}

TEST_F(PluginTest, SubclassDataFollowsItsSuperclassWithoutGaps) {
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    SCOPED_TRACE(record->name);
    const auto* own = host.DeclarationOf(host.FindClass(record->name));
    const auto* super = host.DeclarationOf(host.FindClass(record->superName));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(super, nullptr);
    // On a 64-bit target, if MPImageFilterRaw's 56 bytes start at offset x, MapEffectRaw's 32
    // start at x + 56 and EqualizeEffectRaw's 8 at x + 88.
    EXPECT_EQ(own->classDataOffset, super->classDataOffset + super->dataSize);
  }
  EXPECT_EQ(host.DeclarationOf(host.FindClass("MPImageFilterRaw"))->dataSize,
            RAWFX_32BIT ? 44 : 56);
}

}  // namespace
