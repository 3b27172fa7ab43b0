/*
 * Defines the contrast stretch effect's class record and plugs its table building into the shared
 * tone operations. StretchLookup is the policy that ToneOperations is instantiated with: it names
 * the instance data, the job type, the job kinds and the cleanups, and its BuildTables fills the
 * job from the source's channel ranges. The method records made from those operations and the Mask
 * property then go into the record.
 */
#include "effects/lookup/contrast_stretch_effect.h"

#include <iterator>

#include "effects/lookup/contrast_stretch_catalog.h"
#include "effects/lookup/lookup_operations.h"
#include "effects/lookup/stretch_tables.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/catalog_records.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"

namespace rawfx {
namespace {

using Data = ContrastStretchData;
using MaskOf = MaskProperty<&ContrastStretchEffectRawClass, Data, &Data::Mask>;

struct StretchLookup {
  using Data = ContrastStretchData;
  using Job = LookupTablesJob;
  static ClassDeclaration& Record() { return ContrastStretchEffectRawClass; }
  static constexpr int32_t kJobKinds[4] = {engine::kJobKindWideTables, engine::kJobKindWideTables,
                                           engine::kJobKindWideTables, engine::kJobKindWideTables};
  // Empty because the stretch keeps no tables of this kind; BuildTables ignores the pointer to it.
  struct FrameTables {};
  // The ranges are found on the engine's threads (engine_scans.h).
  static bool BuildTables(Data&, FilterBase& base, const RawBitmapRecord& source, Job& job,
                          FrameTables*) {
    return BuildStretchTables(source, job, &base);
  }
  static constexpr JobCleanup kSyncCleanup = &FreeChannelTables;
  static constexpr JobCleanup kAsyncCleanup = &FreeChannelTables;
};
using Operations = ToneOperations<StretchLookup>;

void Construct(REALobject instance) { MaskOf::Construct(instance); }
void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

const PropertyDeclaration kProperties[] = {MaskOf::Declaration()};

const auto kMethods = MethodRecords<Operations>(kFourOperations);

}  // namespace

// Keep this below kProperties and kMethods: objects in one source file are initialised in order of
// definition, and the record takes its pointers and sizes from them.
ClassDeclaration ContrastStretchEffectRawClass =
    ClassRecord(kContrastStretchCatalog.name, "MapEffectRaw", sizeof(Data), &Construct, &Destruct,
                ClassTables{kProperties, std::size(kProperties), kMethods.data(), kMethods.size()},
                "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
