#include "effects/rank_order/rank_order_effect.h"

#include <cstdlib>
#include <iterator>

#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = RankOrderEffectData;
using MaskOf = MaskProperty<&RankOrderEffectRawClass, Data, &Data::Mask>;

Data& DataOf(REALobject instance) { return OwnData<Data>(instance, RankOrderEffectRawClass); }

void Construct(REALobject instance) {
  DataOf(instance).RankOrderType = kRankOrderMin;
  MaskOf::Construct(instance);
}

void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

int32_t GetRankOrderType(REALobject instance, Word /*param*/) {
  return DataOf(instance).RankOrderType;
}

// Stored unchanged: a value outside the enumeration filters as MEDIAN when a run starts.
void SetRankOrderType(REALobject instance, Word /*param*/, int32_t value) {
  DataOf(instance).RankOrderType = value;
}

// What both operations check before the engine is called; a refused source writes `status`
// and starts nothing.
struct Run {
  RawBitmapRecord* record;
  RowWorker maskedWorker;
  int32_t jobKind;
};

bool PrepareRun(FilterBase& base, REALobject source, Run& run) {
  // A source that is not a RawBitmap has no record to read: refused like a nil source.
  run.record = source != nullptr ? RawBitmapRecordOf(source) : nullptr;
  if (run.record == nullptr) {
    base.status = StatusInvalidArgument;
    return false;
  }
  switch (run.record->bitsPerChannel) {
    case 8:
      run.maskedWorker = &RankOrderRowsMasked8;
      run.jobKind = engine::kJobKindRankOrder8;
      return true;
    case 16:
      run.maskedWorker = &RankOrderRowsMasked16;
      run.jobKind = engine::kJobKindRankOrder16;
      return true;
    default:
      base.status = StatusUnsupportedDepth;
      return false;
  }
}

REALobject Apply(REALobject instance, REALobject source) {
  Data& data = DataOf(instance);
  FilterBase& base = FilterBaseBefore<>(&data);
  Run run;
  if (!PrepareRun(base, source, run)) return nullptr;
  RankOrderJob job{};
  PrepareRankOrderJob(job, *run.record, data.RankOrderType);
  return base.engine->RunFilter(&base, &job.header, &RankOrderRows, run.maskedWorker, run.record,
                                data.Mask, engine::kRunModeRankOrder, run.jobKind,
                                engine::kResultNewBitmap);
}

void ApplyAsync(REALobject instance, REALobject source, REALobject completeTarget,
                void* completeMethod) {
  Data& data = DataOf(instance);
  FilterBase& base = FilterBaseBefore<>(&data);
  Run run;
  if (!PrepareRun(base, source, run)) return;
  // From the hand-over on the record is the engine's, which frees it with std::free.
  auto* job = static_cast<RankOrderJob*>(std::calloc(1, sizeof(RankOrderJob)));
  if (job == nullptr) return;
  PrepareRankOrderJob(*job, *run.record, data.RankOrderType);
  base.engine->RunFilterAsync(instance, &base, source, &job->header, &RankOrderRows,
                              run.maskedWorker, run.record, data.Mask, engine::kRunModeRankOrder,
                              run.jobKind, engine::kResultNewBitmap, completeTarget, completeMethod,
                              nullptr);
}

const PropertyDeclaration kProperties[] = {
    MaskOf::Declaration(),
    OwnProperty("RankOrderType", "RankOrderEffectRaw.RankOrderTypeValues", &GetRankOrderType,
                &SetRankOrderType),
};

const MethodDeclaration kMethods[] = {
    Method(&Apply, "Apply(source as RawBitmap) as RawBitmap"),
    Method(&ApplyAsync,
           "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)"),
};

const char* const kRankOrderTypeEntries[] = {"MIN = 0", "MAX = 1", "MEDIAN = 2"};
const EnumDeclaration kEnums[] = {Enumeration("RankOrderTypeValues", kRankOrderTypeEntries)};

}  // namespace

ClassDeclaration RankOrderEffectRawClass = ClassRecord(
    "RankOrderEffectRaw", "MPImageFilterRaw", sizeof(RankOrderEffectData), &Construct, &Destruct,
    ClassTables{kProperties, std::size(kProperties), kMethods, std::size(kMethods), kEnums,
                std::size(kEnums)},
    "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
