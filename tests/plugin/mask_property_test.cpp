/*
 * Checks who owns references to the object stored in an effect's Mask property, going through the
 * host's property get and set. The tests follow the mask's reference count while the slot takes,
 * keeps and gives up its share. New and a property get hand the caller a reference that has to be
 * released with Unlock, while Set leaves the caller's own reference alone.
 */
#include <gtest/gtest.h>

#include "support/plugin_fixture.h"

namespace {

using rawfx::REALobject;
using rawfx_test::PluginTest;

const char* const kEffects[] = {
    "MapEffectRaw",       "EqualizeEffectRaw",      "ContrastStretchEffectRaw",
    "GainEffectRaw",      "ExposureEffectRaw",      "ReplaceColorEffectRaw",
    "RankOrderEffectRaw", "SelectiveColorEffectRaw"};

TEST_F(PluginTest, MaskHoldsOneReferenceOfItsOwn) {
  for (const char* name : kEffects) {
    SCOPED_TRACE(name);
    REALobject effect = host.New(name);
    EXPECT_EQ(host.Get<REALobject>(effect, "Mask"), nullptr) << "fresh instance";

    REALobject bitmap = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kGray8);
    REALobject mask = rawcompanion::NewMask(host, bitmap);
    host.Unlock(bitmap);
    ASSERT_EQ(host.RefCount(mask), 1);

    host.Set<REALobject>(effect, "Mask", mask);
    EXPECT_EQ(host.RefCount(mask), 2);
    // Still 2 afterwards: 3 would mean the old reference leaked, 1 that the new one was not taken.
    host.Set<REALobject>(effect, "Mask", mask);  // the same object again
    EXPECT_EQ(host.RefCount(mask), 2);

    REALobject got = host.Get<REALobject>(effect, "Mask");
    EXPECT_EQ(got, mask);
    EXPECT_EQ(host.RefCount(mask), 3) << "the getter's reference is the caller's";
    host.Unlock(got);

    host.Set<REALobject>(effect, "Mask", nullptr);
    EXPECT_EQ(host.RefCount(mask), 1);

    // Filled again so that the effect is destroyed with an occupied slot, which by then holds the
    // last reference to the mask.
    host.Set<REALobject>(effect, "Mask", mask);
    host.Unlock(mask);
    host.Unlock(effect);  // the destructor drops the slot's reference
  }
}

TEST_F(PluginTest, MaskOfASubclassIsSeparateFromMapEffectRawsSlot) {
  REALobject effect = host.New("EqualizeEffectRaw");
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kGray8);
  REALobject mask = rawcompanion::NewMask(host, bitmap);
  host.Set<REALobject>(effect, "Mask", mask);
  // The host finds the subclass's own Mask first; MapEffectRaw's slot stays nil.
  const auto* map = host.DeclarationOf(host.FindClass("MapEffectRaw"));
  // The class's own data begins classDataOffset bytes into the instance. Reading an object pointer
  // right there relies on the mask being the first field of that data.
  auto* mapSlot =
      reinterpret_cast<REALobject*>(reinterpret_cast<uint8_t*>(effect) + map->classDataOffset);
  EXPECT_EQ(*mapSlot, nullptr);
  host.Unlock(effect);
  host.Unlock(mask);
  host.Unlock(bitmap);
}

TEST_F(PluginTest, StoringTheMaskTheSlotAloneHoldsKeepsItAlive) {
  REALobject effect = host.New("RankOrderEffectRaw");
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kGray8);
  REALobject mask = rawcompanion::NewMask(host, bitmap);
  host.Unlock(bitmap);
  host.Set<REALobject>(effect, "Mask", mask);
  host.Unlock(mask);
  // The test has given up its own reference, so the mask pointer stays usable only as long as the
  // slot keeps the object alive.
  ASSERT_EQ(host.RefCount(mask), 1) << "only the slot holds it";
  // Releasing first would free the mask before storing it again.
  host.Set<REALobject>(effect, "Mask", mask);
  EXPECT_EQ(host.RefCount(mask), 1);
  host.Unlock(effect);
}

}  // namespace
