// The five lookup-table classes as the host sees their declaration records: names,
// superclass, own data, interfaces, properties in order with their accessors, and the method
// declaration strings in order.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "effects/lookup/contrast_stretch_effect.h"
#include "effects/lookup/equalize_effect.h"
#include "effects/lookup/exposure_effect.h"
#include "effects/lookup/gain_effect.h"
#include "effects/lookup/map_effect.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx::StandardAccessor;
using rawfx_test::PluginTest;

// One expected property. When stored is false the class answers through accessors of its own, so
// neither getter nor setter may equal StandardAccessor(), and offset is compared with the record's
// param word all the same.
struct PropertyCase {
  const char* name;
  const char* type;
  bool stored;    // the host's standard accessors on a field ...
  size_t offset;  // ... at this offset of the own data
};
// The record one class is expected to show. Both lists are compared index by index, so order is
// part of what is tested: a reordered declaration fails even when the same entries are present.
struct ClassCase {
  const char* name;
  const char* superName;
  size_t dataSize;
  const char* interfaces;
  std::vector<PropertyCase> properties;
  std::vector<const char*> methods;
};

// The four tone effects have to declare these in this order, behind their constructors if they
// have some.
const char* const kOperations[] = {
    "Apply(source as RawBitmap) as RawBitmap",
    "ApplyInPlace(source as RawBitmap)",
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)",
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)",
};
// Shared by the five classes: Mask has a getter and setter of its own and a param word of 0.
const PropertyCase kMask = {"Mask", "RawBitmapMask", false, 0};

// The list is taken by value, so the operations are appended to a copy. An empty list gives 4
// entries; GainEffectRaw's two constructors give 6, constructors first.
std::vector<const char*> WithOperations(std::vector<const char*> first) {
  first.insert(first.end(), std::begin(kOperations), std::end(kOperations));
  return first;
}

TEST_F(PluginTest, ToneClassDeclarationsAsTheHostSeesThem) {
  // Sizes and offsets come from sizeof and offsetof and so follow the data structs, while the
  // strings are literals in which spacing counts. The interface text is checked apart from the
  // methods: GainEffectRaw's names IRawBitmapProcessor alone although its list holds the two
  // asynchronous operations.
  const ClassCase kClasses[] = {
      {"MapEffectRaw",
       "MPImageFilterRaw",
       sizeof(rawfx::MapData),
       "IRawBitmapProcessor",
       {kMask},
       {"Apply(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8) as RawBitmap",
        "Apply(source as RawBitmap) as RawBitmap",
        "ApplyInPlace(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8)",
        "SetMaps(red() as UInt8,green() as UInt8,blue() as UInt8)"}},
      {"EqualizeEffectRaw",
       "MapEffectRaw",
       sizeof(rawfx::EqualizeData),
       "IRawBitmapProcessor, IRawBitmapProcessorAsync",
       {kMask},
       WithOperations({})},
      {"ContrastStretchEffectRaw",
       "MapEffectRaw",
       sizeof(rawfx::ContrastStretchData),
       "IRawBitmapProcessor, IRawBitmapProcessorAsync",
       {kMask},
       WithOperations({})},
      {"GainEffectRaw",
       "MapEffectRaw",
       sizeof(rawfx::GainData),
       "IRawBitmapProcessor",
       {kMask,
        {"Bias", "Single", true, offsetof(rawfx::GainData, Bias)},
        {"Gain", "Single", true, offsetof(rawfx::GainData, Gain)}},
       WithOperations({"Constructor()", "Constructor(gain as Single,bias as Single)"})},
      {"ExposureEffectRaw",
       "MapEffectRaw",
       sizeof(rawfx::ExposureData),
       "IRawBitmapProcessor, IRawBitmapProcessorAsync",
       {kMask, {"Exposure", "Single", true, offsetof(rawfx::ExposureData, Exposure)}},
       WithOperations({"Constructor()", "Constructor(exposure as Single)"})},
  };
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    const rawfx::ClassDeclaration* d = host.DeclarationOf(host.FindClass(c.name));
    // An assertion, since the lines below read through d.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, c.name);
    EXPECT_STREQ(d->superName, c.superName);
    EXPECT_EQ(d->dataSize, static_cast<rawfx::Word>(c.dataSize));
    EXPECT_STREQ(d->interfaces, c.interfaces);
    EXPECT_NE(d->constructor, nullptr);
    EXPECT_NE(d->destructor, nullptr);
    EXPECT_EQ(d->enums, nullptr);
    EXPECT_EQ(d->enumCount, 0);

    // Settles the length before the loop indexes d->properties by the expected list.
    ASSERT_EQ(d->propertyCount, static_cast<rawfx::Word>(c.properties.size()));
    for (size_t p = 0; p < c.properties.size(); ++p) {
      const rawfx::PropertyDeclaration& got = d->properties[p];
      const PropertyCase& want = c.properties[p];
      SCOPED_TRACE(want.name);
      EXPECT_STREQ(got.name, want.name);
      EXPECT_STREQ(got.type, want.type);
      EXPECT_EQ(got.flags, 4);
      // Compares two truth values, so it fails both when a stored property has an accessor of its
      // own and when Mask has the standard one.
      EXPECT_EQ(got.getter == StandardAccessor(), want.stored);
      EXPECT_EQ(got.setter == StandardAccessor(), want.stored);
      EXPECT_NE(got.getter, nullptr);
      EXPECT_NE(got.setter, nullptr);
      EXPECT_EQ(got.param, static_cast<rawfx::Word>(want.offset));
    }

    // A differing count ends the test here, before d->methods could be read past its end.
    ASSERT_EQ(d->methodCount, static_cast<rawfx::Word>(c.methods.size()));
    for (size_t m = 0; m < c.methods.size(); ++m) {
      EXPECT_STREQ(d->methods[m].declaration, c.methods[m]) << "method " << m;
      EXPECT_NE(d->methods[m].function, nullptr);
      EXPECT_EQ(d->methods[m].flags, 4);
    }
  }
}

}  // namespace
