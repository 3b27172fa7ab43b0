#include "effects/lookup/equalize_effect.h"

#include <iterator>

#include "effects/lookup/equalize_tables.h"
#include "effects/lookup/lookup_operations.h"
#include "effects/lookup/table_cleanup.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"

namespace rawfx {
namespace {

using Data = EqualizeEffectRawData;
using Mask = MaskProperty<&EqualizeEffectRawClass, Data, &Data::Mask>;

struct EqualizeLookup {
  using Data = EqualizeEffectRawData;
  using Job = ByteTablesJob;
  static ClassDeclaration& Record() { return EqualizeEffectRawClass; }
  // jobKind 5 in all four operations, ApplyInPlaceAsync included: the job is the 72-byte one,
  // and jobKind 7 would have the engine read a wideTables byte past its end.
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

void Construct(REALobject instance) { Mask::Construct(instance); }
void Destruct(REALobject instance) { Mask::Destruct(instance); }

const PropertyDeclaration kProperties[] = {Mask::Declaration()};

const MethodDeclaration kMethods[] = {
    Operations::ApplyMethod(),
    Operations::ApplyInPlaceMethod(),
    Operations::ApplyAsyncMethod(),
    Operations::ApplyInPlaceAsyncMethod(),
};

}  // namespace

ClassDeclaration EqualizeEffectRawClass =
    ClassRecord("EqualizeEffectRaw", "MapEffectRaw", sizeof(Data), &Construct, &Destruct,
                ClassTables{kProperties, std::size(kProperties), kMethods, std::size(kMethods)},
                "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
