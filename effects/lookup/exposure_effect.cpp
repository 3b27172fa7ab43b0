/*
 * Binds the exposure curve to the host's class record. ExposureLookup tells the shared
 * ToneOperations how to build and free the table, while the catalog rows supply the names, default
 * and declarations. An operation finds the instance's data, clamps Exposure, fills a heap table
 * from it and passes that to the engine.
 */
#include "effects/lookup/exposure_effect.h"

#include <cstddef>
#include <iterator>

#include "effects/lookup/exposure_catalog.h"
#include "effects/lookup/exposure_table.h"
#include "effects/lookup/lookup_operations.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/catalog_records.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = ExposureData;
using MaskOf = MaskProperty<&ExposureEffectRawClass, Data, &Data::Mask>;

struct ExposureLookup {
  using Data = ExposureData;
  using Job = LookupTablesJob;
  static ClassDeclaration& Record() { return ExposureEffectRawClass; }
  // The job's kind in every operation: see engine::kJobKindWideTables.
  static constexpr int32_t kJobKinds[4] = {engine::kJobKindWideTables, engine::kJobKindWideTables,
                                           engine::kJobKindWideTables, engine::kJobKindWideTables};
  // Empty because the table always comes from the heap, even for a synchronous run: at 16 bits it
  // holds 65536 entries, 128 KiB.
  struct FrameTables {};
  static bool BuildTables(Data& data, FilterBase&, const RawBitmapRecord& source, Job& job,
                          FrameTables*) {
    return BuildExposureTable(data, source, job);
  }
  // A synchronous operation calls this itself after the engine returns. If BuildTables fails, the
  // operation ends before reaching it.
  static constexpr JobCleanup kSyncCleanup = &FreeSharedTable;
  static constexpr JobCleanup kAsyncCleanup = &FreeSharedTable;
};
using Operations = ToneOperations<ExposureLookup>;

void Construct(REALobject instance) {
  MaskOf::Construct(instance);
  OwnData<Data>(instance, ExposureEffectRawClass).Exposure = kExposureProperties[0].defaultValue;
}

void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

// The initialiser has set the defaults already.
void DefaultConstructor(REALobject /*instance*/) {}

// Stored as given; the clamp belongs to the next operation.
void ExposureConstructor(REALobject instance, float exposure) {
  OwnData<Data>(instance, ExposureEffectRawClass).Exposure = exposure;
}

const auto kProperties = PropertyRecords(MaskOf::Declaration(), kExposureProperties);

// Functions and declaration rows are paired by index, so reordering kExposureMethods without this
// list would bind a declaration to a function with other parameters.
const MethodDeclaration kConstructors[] = {
    Method(&DefaultConstructor, kExposureMethods[0].declaration),
    Method(&ExposureConstructor, kExposureMethods[1].declaration),
};
const auto kMethods = MethodRecords<Operations>(kConstructors, kFourOperations);

}  // namespace

ClassDeclaration ExposureEffectRawClass = ClassRecord(
    kExposureCatalog.name, "MapEffectRaw", sizeof(Data), &Construct, &Destruct,
    ClassTables{kProperties.data(), kProperties.size(), kMethods.data(), kMethods.size()},
    "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
