#include "effects/lookup/equalize_effect.h"

#include <iterator>

#include "effects/lookup/equalize_catalog.h"
#include "effects/lookup/equalize_tables.h"
#include "effects/lookup/lookup_operations.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/catalog_records.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"

namespace rawfx {
namespace {

using Data = EqualizeData;
using MaskOf = MaskProperty<&EqualizeEffectRawClass, Data, &Data::Mask>;

struct EqualizeLookup {
  using Data = EqualizeData;
  using Job = ByteTablesJob;
  static ClassDeclaration& Record() { return EqualizeEffectRawClass; }
  // The job's kind in every operation: see engine::kJobKindTables.
  static constexpr int32_t kJobKinds[4] = {engine::kJobKindTables, engine::kJobKindTables,
                                           engine::kJobKindTables, engine::kJobKindTables};
  // A synchronous run keeps its three tables here, in the operation's frame: it allocates
  // nothing and has nothing to clean up.
  struct FrameTables {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
  };
  // The histograms are counted on the engine's threads, in a scan job in this frame
  // (engine_scans.h): the synchronous forms still take nothing from the heap.
  static bool BuildTables(Data&, FilterBase& base, const RawBitmapRecord& source, Job& job,
                          FrameTables* frame) {
    if (frame != nullptr) {
      job.redTable = frame->red;
      job.greenTable = frame->green;
      job.blueTable = frame->blue;
    } else if (!AllocateChannelTables(job)) {
      return false;
    }
    BuildEqualizeTables(source, job, &base);
    return true;
  }
  static constexpr JobCleanup kSyncCleanup = nullptr;
  static constexpr JobCleanup kAsyncCleanup = &FreeChannelTables;
};
using Operations = ToneOperations<EqualizeLookup>;

void Construct(REALobject instance) { MaskOf::Construct(instance); }
void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

const PropertyDeclaration kProperties[] = {MaskOf::Declaration()};

const auto kMethods = MethodRecords<Operations>(kFourOperations);

}  // namespace

ClassDeclaration EqualizeEffectRawClass =
    ClassRecord(kEqualizeCatalog.name, "MapEffectRaw", sizeof(Data), &Construct, &Destruct,
                ClassTables{kProperties, std::size(kProperties), kMethods.data(), kMethods.size()},
                "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
