/*
 * Registers the selective-colour filter with the host and turns its calls into row jobs. The two
 * AddColor forms fill parallel arrays in the instance data, which the operations and the mask
 * generator read later, so at least one colour has to be added before a run. The operations take
 * their checks, payload and workers from SelectiveColorFilter through FilterOperations.
 * GenerateBackgroundMask builds its job by hand, since its destination is a new mask and it needs
 * only the colour tests. References taken when colours are added are given back in Destruct.
 */
#include "effects/selective_color/selective_color_effect.h"

#include <cstddef>
#include <iterator>

#include "effects/selective_color/selective_color_catalog.h"
#include "effects/selective_color/selective_rows.h"
#include "framework/catalog_records.h"
#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/filter_operations.h"
#include "plugin/declarations.h"
#include "plugin/host_entries.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = SelectiveColorData;
using MaskOf = MaskProperty<&SelectiveColorEffectRawClass, Data, &Data::Mask>;

Data& DataOf(REALobject instance) { return OwnData<Data>(instance, SelectiveColorEffectRawClass); }

void Construct(REALobject instance) {
  Data& data = DataOf(instance);
  data.reserved0 = 0;
  data.reserved4 = 0;
  data.BackgroundHandling = kBackgroundGray;
  data.SepiaValue = kSepiaValueRow.defaultValue;
  MaskOf::Construct(instance);
}

void Destruct(REALobject instance) {
  MaskOf::Destruct(instance);
  Data& data = DataOf(instance);
  // Gives back the one reference AddColorSlot took per entry; the second bound keeps the loop
  // inside the ten-element array whatever the count holds.
  for (int32_t i = 0; i < data.colorCount && i < kMaxKeptColors; ++i) {
    REALUnlockObject(data.colorValues[i]);
    data.colorValues[i] = nullptr;
  }
  data.colorCount = 0;
}

int32_t GetBackgroundHandling(REALobject instance, Word /*param*/) {
  return DataOf(instance).BackgroundHandling;
}

// Stored unchanged: any value other than GRAY colours the background sepia when a run starts.
void SetBackgroundHandling(REALobject instance, Word /*param*/, int32_t value) {
  DataOf(instance).BackgroundHandling = value;
}

// Below 0 gives 0 and above 1 gives 1; a NaN passes, and later matches only the colour itself.
float ClampedTolerance(float tolerance) {
  if (tolerance < 0.0f) return 0.0f;
  if (tolerance > 1.0f) return 1.0f;
  return tolerance;
}

// The index the colour was stored at, locked, with its tolerance; -1 when the colour is nil or
// the list is full, which changes nothing. The caller counts it once its entry is complete.
int32_t AddColorSlot(Data& data, REALobject color, float tolerance) {
  // With nine colours stored the next goes to index 9 and the count becomes 10; an eleventh is
  // dropped without a status. Nothing looks for duplicates, so a colour added twice uses two slots
  // and two references.
  if (color == nullptr || data.colorCount >= kMaxKeptColors) return -1;
  const int32_t i = data.colorCount;
  REALLockObject(color);
  data.colorValues[i] = color;
  data.tolerance[i] = ClampedTolerance(tolerance);
  // Marks the entry as valid everywhere, so its radius and centre are not read; AddColorAt sets
  // the flag again for a circle.
  data.positional[i] = 0;
  return i;
}

void AddColor(REALobject instance, REALobject color, float tolerance) {
  Data& data = DataOf(instance);
  if (AddColorSlot(data, color, tolerance) >= 0) ++data.colorCount;
}

// The radius is kept as given: a negative one or a NaN matches nothing.
void AddColorAt(REALobject instance, REALobject color, float tolerance, int32_t x, int32_t y,
                float radius) {
  Data& data = DataOf(instance);
  const int32_t i = AddColorSlot(data, color, tolerance);
  if (i < 0) return;
  data.positional[i] = 1;
  data.centerX[i] = x;
  data.centerY[i] = y;
  data.radius[i] = radius;
  ++data.colorCount;
}

struct SelectiveColorFilter {
  using Data = SelectiveColorData;
  using Job = SelectiveColorJob;
  static ClassDeclaration& Record() { return SelectiveColorEffectRawClass; }
  static constexpr int32_t kRunMode = engine::kRunModeFilter;
  // An empty list is refused before the source's depth is looked at.
  static int32_t CheckParameters(const Data& data) {
    // Without a kept colour no pixel could match and the whole image would turn to background.
    return data.colorCount == 0 ? StatusInvalidArgument : 0;
  }
  // Can return 0 for any depth: an unsupported one leaves the payload without keys or background,
  // and WorkersFor then supplies no worker to read it.
  static int32_t Prepare(Data& data, const RawBitmapRecord& source, Job& job) {
    PrepareSelectiveColorJob(data, job, source);
    return 0;
  }
  static constexpr bool kWritesPreparedStatus = false;
  static FilterWorkers WorkersFor(uint8_t bitsPerChannel) {
    switch (bitsPerChannel) {
      case 8:
        // The plain worker comes first, the masked one second, and the job kind has to name the
        // same sample size as both.
        return {&SelectiveRows8, &SelectiveRowsMasked8, engine::kJobKindPixels8};
      case 16:
        return {&SelectiveRows16, &SelectiveRowsMasked16, engine::kJobKindPixels16};
      default:
        return {};
    }
  }
};
using Operations = FilterOperations<SelectiveColorFilter>;

// The depth must already be known to be 8 or 16, as anything other than 8 gets a 16-bit worker.
RowWorker MaskWorkerFor(uint8_t bitsPerChannel, bool masked) {
  if (bitsPerChannel == 8) return masked ? &BackgroundMaskRowsMasked8 : &BackgroundMaskRows8;
  return masked ? &BackgroundMaskRowsMasked16 : &BackgroundMaskRows16;
}

REALobject GenerateBackgroundMask(REALobject instance, REALobject source) {
  Data& data = DataOf(instance);
  // The status and the engine live in the base part that precedes this class's own data.
  FilterBase& base = FilterBaseBefore<>(&data);
  if (source == nullptr || data.colorCount == 0) {
    base.status = StatusInvalidArgument;
    return nullptr;
  }
  RGBColorClass();
  RawBitmapRecord* record = SourceRecordOrRefuse(base, source);
  if (record == nullptr) return nullptr;

  // The mask owns its bitmap; without either there is nothing to run the job into.
  REALobject bitmap = CreateRawBitmap(record->width, record->height, record->width);
  REALobject mask = bitmap != nullptr ? CreateRawBitmapMask(bitmap) : nullptr;
  REALUnlockObject(bitmap);
  // The local reference to the bitmap is gone by now, so the bitmap may be touched only if a mask
  // exists to hold it.
  RawBitmapRecord* maskRecord = mask != nullptr ? RawBitmapRecordOf(bitmap) : nullptr;
  if (maskRecord == nullptr) {
    REALUnlockObject(mask);
    base.status = StatusNoMaskBitmap;
    return nullptr;
  }

  SelectiveColorJob job{};
  FillJobHeader(job.header, record, maskRecord, nullptr);
  // The mask already exists here, so this exit has to release it; going on would run a 16-bit
  // worker with keys that were never prepared.
  if (record->bitsPerChannel != 8 && record->bitsPerChannel != 16) {
    REALUnlockObject(mask);
    base.status = StatusUnsupportedDepth;
    return nullptr;
  }
  // Leaves the background functions and sepia strength zero from the job's initialisation, which
  // the mask workers do not need.
  PrepareColorTests(data, *record, job.payload);
  const bool masked = data.Mask != nullptr;
  // One flag decides both the reader and the worker, so a masked worker is not started without its
  // reader.
  if (masked) job.header.maskReader = MaskReaderOf(data.Mask);
  base.engine->RunRows(&base, &job.header, MaskWorkerFor(record->bitsPerChannel, masked),
                       engine::kRunModeRows);
  return mask;
}

// SepiaValue is exposed by offset, so no code here runs when it is set and its range is dealt with
// when a job is prepared; BackgroundHandling goes through the two functions above.
const PropertyDeclaration kProperties[] = {
    MaskOf::Declaration(),
    StoredProperty(kSepiaValueRow.name, kSepiaValueRow.type, kSepiaValueRow.offset),
    OwnProperty(kBackgroundHandlingRow.name, kBackgroundHandlingRow.type, &GetBackgroundHandling,
                &SetBackgroundHandling),
};

// Construct writes kBackgroundGray directly instead of reading the catalogue, so this stops the
// build if the documented default drifts from it.
static_assert(static_cast<int32_t>(kBackgroundHandlingRow.defaultValue) == kBackgroundGray);

const MethodDeclaration kMethods[] = {
    OperationMethod<Operations>(kSelectiveColorCatalog.operations[0]),
    OperationMethod<Operations>(kSelectiveColorCatalog.operations[1]),
    OperationMethod<Operations>(kSelectiveColorCatalog.operations[2]),
    OperationMethod<Operations>(kSelectiveColorCatalog.operations[3]),
    Method(&AddColor, kAddColorRow.declaration),
    Method(&AddColorAt, kAddColorAtRow.declaration),
    Method(&GenerateBackgroundMask, kGenerateBackgroundMaskRow.declaration),
};

const EnumDeclaration kEnums[] = {
    Enumeration(kBackgroundHandlingRow.enumeration, kBackgroundMethodEntries)};

}  // namespace

// The size passed to the host covers only this class's own data: 236 bytes in a 32-bit build, 288
// in a 64-bit one.
ClassDeclaration SelectiveColorEffectRawClass =
    ClassRecord(kSelectiveColorCatalog.name, "MPImageFilterRaw", sizeof(SelectiveColorData),
                &Construct, &Destruct,
                ClassTables{kProperties, std::size(kProperties), kMethods, std::size(kMethods),
                            kEnums, std::size(kEnums)},
                "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
