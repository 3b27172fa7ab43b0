#include "effects/lookup/map_effect.h"

#include <iterator>

#include "effects/lookup/map_catalog.h"
#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "plugin/declarations.h"
#include "plugin/host_entries.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = MapData;
using MaskOf = MaskProperty<&MapEffectRawClass, Data, &Data::Mask>;

Data& DataOf(REALobject instance) { return OwnData<Data>(instance, MapEffectRawClass); }

// The element storage of a UInt8 array that can serve as a 256-entry map, or null. The count
// word is compared as a signed value: a host that writes its last index there (255 for 256
// elements) is refused.
uint8_t* MapStorage(REALobject array) {
  if (array == nullptr) return nullptr;
  const HostArray& host = *reinterpret_cast<const HostArray*>(array);
  return host.countWord >= 256 ? host.elements : nullptr;
}

// The job takes the arrays' own storage: nothing is copied, freed or referenced for the call.
bool MakeJob(FilterBase& base, REALobject source, REALobject red, REALobject green, REALobject blue,
             ByteTablesJob& job) {
  job.redTable = MapStorage(red);
  job.greenTable = MapStorage(green);
  job.blueTable = MapStorage(blue);
  if (source == nullptr || job.redTable == nullptr || job.greenTable == nullptr ||
      job.blueTable == nullptr) {
    base.status = StatusInvalidArgument;
    return false;
  }
  return true;
}

REALobject ApplyMaps(REALobject instance, REALobject source, REALobject red, REALobject green,
                     REALobject blue) {
  Data& data = DataOf(instance);
  FilterBase& base = FilterBaseBefore<>(&data);
  ByteTablesJob job{};
  if (!MakeJob(base, source, red, green, blue, job)) return nullptr;
  auto apply = reinterpret_cast<TableApplyFn>(base.engine->LookupOperation(kTableApply));
  return apply(&base, source, data.Mask, &job.header, engine::kJobKindTables,
               engine::kResultNewBitmap);
}

void ApplyMapsInPlace(REALobject instance, REALobject source, REALobject red, REALobject green,
                      REALobject blue) {
  Data& data = DataOf(instance);
  FilterBase& base = FilterBaseBefore<>(&data);
  ByteTablesJob job{};
  if (!MakeJob(base, source, red, green, blue, job)) return;
  auto apply =
      reinterpret_cast<TableApplyInPlaceFn>(base.engine->LookupOperation(kTableApplyInPlace));
  apply(&base, source, data.Mask, &job.header, engine::kJobKindTables);
}

// Without maps there is nothing to apply: no result, and no status either.
REALobject ApplyWithoutMaps(REALobject /*instance*/, REALobject /*source*/) { return nullptr; }

void Release(REALobject& slot) {
  if (slot != nullptr) REALUnlockObject(slot);
  slot = nullptr;
}

// The new arrays are locked before the old ones are released, so giving SetMaps the arrays it
// already holds cannot free them in between.
void SetMaps(REALobject instance, REALobject red, REALobject green, REALobject blue) {
  Data& data = DataOf(instance);
  REALobject* const slots[3] = {&data.redMap, &data.greenMap, &data.blueMap};
  const REALobject arrays[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    if (arrays[i] != nullptr) REALLockObject(arrays[i]);
    REALobject old = *slots[i];
    *slots[i] = arrays[i];
    if (old != nullptr) REALUnlockObject(old);
  }
}

void Construct(REALobject instance) {
  MaskOf::Construct(instance);
  Data& data = DataOf(instance);
  data.redMap = data.greenMap = data.blueMap = nullptr;
}

void Destruct(REALobject instance) {
  MaskOf::Destruct(instance);
  Data& data = DataOf(instance);
  Release(data.redMap);
  Release(data.greenMap);
  Release(data.blueMap);
}

const PropertyDeclaration kProperties[] = {MaskOf::Declaration()};

const MethodDeclaration kMethods[] = {
    Method(&ApplyMaps, kMapOperations[0].declaration),
    Method(&ApplyWithoutMaps, kMapOperations[1].declaration),
    Method(&ApplyMapsInPlace, kMapOperations[2].declaration),
    Method(&SetMaps, kSetMapsRow.declaration),
};

}  // namespace

ClassDeclaration MapEffectRawClass =
    ClassRecord(kMapCatalog.name, "MPImageFilterRaw", sizeof(Data), &Construct, &Destruct,
                ClassTables{kProperties, std::size(kProperties), kMethods, std::size(kMethods)},
                "IRawBitmapProcessor");

}  // namespace rawfx
