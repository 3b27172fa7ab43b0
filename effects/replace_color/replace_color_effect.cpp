#include "effects/replace_color/replace_color_effect.h"

#include <cstddef>
#include <iterator>

#include "effects/replace_color/replace_color_catalog.h"
#include "effects/replace_color/replace_color_job.h"
#include "effects/replace_color/replace_color_rows.h"
#include "framework/catalog_records.h"
#include "framework/companion_interface.h"
#include "framework/filter_operations.h"
#include "plugin/declarations.h"
#include "plugin/host_entries.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = ReplaceColorData;
using MaskOf = MaskProperty<&ReplaceColorEffectRawClass, Data, &Data::Mask>;

Data& DataOf(REALobject instance) { return OwnData<Data>(instance, ReplaceColorEffectRawClass); }

// Both colours start as the companion's fresh colour; the object is only needed for its data.
void Construct(REALobject instance) {
  Data& data = DataOf(instance);
  data = Data{};
  MaskOf::Construct(instance);
  data.toleranceValue = 10.0;
  data.toleranceIsPercent = 1;
  data.ColorDifferenceMethod = kEuclidean;
  REALobject color = CreateInstance(RGBColorClass());
  if (color == nullptr) return;
  if (const ColorRecord* record = ColorRecordOf(color)) {
    data.sourceColor = *record;
    data.fillColor = *record;
  }
  REALUnlockObject(color);
}

void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

int32_t GetColorDifferenceMethod(REALobject instance, Word /*param*/) {
  return DataOf(instance).ColorDifferenceMethod;
}

// Stored unchanged: every value other than EUCLIDEAN measures weighted when a run starts.
void SetColorDifferenceMethod(REALobject instance, Word /*param*/, int32_t value) {
  DataOf(instance).ColorDifferenceMethod = value;
}

// A nil colour keeps the field's colour; the flag is stored either way.
void SetColors(REALobject instance, REALobject sourceColor, REALobject fillColor,
               bool replaceAlpha) {
  Data& data = DataOf(instance);
  if (const ColorRecord* source = ColorRecordOf(sourceColor)) data.sourceColor = *source;
  if (const ColorRecord* fill = ColorRecordOf(fillColor)) data.fillColor = *fill;
  data.replaceAlpha = replaceAlpha ? 1 : 0;
}

// The Double arrives as two words on the host's calling shape, which is a C double parameter.
// Stored unchecked: the operations refuse what they cannot use.
void SetTolerance(REALobject instance, double value, bool valueIsPercent) {
  Data& data = DataOf(instance);
  data.toleranceValue = value;
  data.toleranceIsPercent = valueIsPercent ? 1 : 0;
}

struct ReplaceColorFilter {
  using Data = ReplaceColorData;
  using Job = ReplaceColorJob;
  static ClassDeclaration& Record() { return ReplaceColorEffectRawClass; }
  static constexpr int32_t kRunMode = engine::kRunModeFilter;
  static int32_t CheckParameters(const Data& data) { return CheckTolerance(data); }
  static int32_t Prepare(Data& data, const RawBitmapRecord& source, Job& job) {
    return PrepareReplaceColor(data, source, job.payload);
  }
  // A successful preparation writes 0 into `status`, before the depth is looked at.
  static constexpr bool kWritesPreparedStatus = true;
  static FilterWorkers WorkersFor(uint8_t bitsPerChannel) {
    switch (bitsPerChannel) {
      case 8:
        return {&ReplaceColorRows8, &ReplaceColorRowsMasked8, engine::kJobKindPixels8};
      case 16:
        return {&ReplaceColorRows16, &ReplaceColorRowsMasked16, engine::kJobKindPixels16};
      default:
        return {};
    }
  }
};
using Operations = FilterOperations<ReplaceColorFilter>;

const PropertyDeclaration kProperties[] = {
    MaskOf::Declaration(),
    StoredProperty(kOuterFillRow.name, kOuterFillRow.type, kOuterFillRow.offset),
    StoredProperty(kShadingRow.name, kShadingRow.type, kShadingRow.offset),
    OwnProperty(kColorDifferenceMethodRow.name, kColorDifferenceMethodRow.type,
                &GetColorDifferenceMethod, &SetColorDifferenceMethod),
};

static_assert(static_cast<int32_t>(kColorDifferenceMethodRow.defaultValue) == kEuclidean);

// The setters between the synchronous and the asynchronous operations, as the class has always
// declared them.
const MethodDeclaration kMethods[] = {
    OperationMethod<Operations>(kReplaceColorCatalog.operations[0]),
    OperationMethod<Operations>(kReplaceColorCatalog.operations[1]),
    Method(&SetColors, kSetColorsRow.declaration),
    Method(&SetTolerance, kSetToleranceRow.declaration),
    OperationMethod<Operations>(kReplaceColorCatalog.operations[2]),
    OperationMethod<Operations>(kReplaceColorCatalog.operations[3]),
};

const EnumDeclaration kEnums[] = {
    Enumeration(kColorDifferenceMethodRow.enumeration, kColorDifferenceEntries)};

}  // namespace

ClassDeclaration ReplaceColorEffectRawClass = ClassRecord(
    kReplaceColorCatalog.name, "MPImageFilterRaw", sizeof(ReplaceColorData), &Construct, &Destruct,
    ClassTables{kProperties, std::size(kProperties), kMethods, std::size(kMethods), kEnums,
                std::size(kEnums)},
    "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
