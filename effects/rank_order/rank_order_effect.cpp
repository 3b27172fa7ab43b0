/*
 * Registers a 3×3 rank filter with the host and connects it to the shared operation code. The
 * instance holds a mask and the rank type; the property accessors change the type, and Prepare
 * passes it into a job when an operation runs. FilterOperations takes everything specific to this
 * effect from RankOrderFilter, including the workers for the source's depth. The tables at the end
 * draw on the catalog, so declarations and behaviour have to change together.
 */
#include "effects/rank_order/rank_order_effect.h"

#include <iterator>

#include "effects/rank_order/rank_order_catalog.h"
#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/catalog_records.h"
#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/filter_operations.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = RankOrderData;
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

struct RankOrderFilter {
  using Data = RankOrderData;
  using Job = RankOrderJob;
  static ClassDeclaration& Record() { return RankOrderEffectRawClass; }
  static constexpr int32_t kRunMode = engine::kRunModeRankOrder;
  // Nothing to reject: every number is an acceptable type, since those other than MIN and MAX
  // filter as MEDIAN.
  static int32_t CheckParameters(const Data& /*data*/) { return 0; }
  static int32_t Prepare(Data& data, const RawBitmapRecord& source, Job& job) {
    PrepareRankOrderJob(job, source, data.RankOrderType);
    return 0;
  }
  static constexpr bool kWritesPreparedStatus = false;
  // The same plain worker serves both depths: it only finds windows and calls the kernels.
  static FilterWorkers WorkersFor(uint8_t bitsPerChannel) {
    // Masked rows need a worker for each sample width, and the job kind has to match the depth as
    // well. Any other depth, such as 32, gets an empty set.
    switch (bitsPerChannel) {
      case 8:
        return {&RankOrderRows, &RankOrderRowsMasked8, engine::kJobKindRankOrder8};
      case 16:
        return {&RankOrderRows, &RankOrderRowsMasked16, engine::kJobKindRankOrder16};
      default:
        return {};
    }
  }
};
using Operations = FilterOperations<RankOrderFilter>;

constexpr const PropertyRow& kTypeRow = kRankOrderProperties[0];
// Construct stores the constant while the catalog states the default separately; this stops the
// build if the two drift apart.
static_assert(static_cast<int32_t>(kTypeRow.defaultValue) == kRankOrderMin);

const PropertyDeclaration kProperties[] = {
    MaskOf::Declaration(),
    OwnProperty(kTypeRow.name, kTypeRow.type, &GetRankOrderType, &SetRankOrderType),
};

const auto kMethods = MethodRecords<Operations>(kRankOrderOperations);

const EnumDeclaration kEnums[] = {Enumeration(kTypeRow.enumeration, kRankOrderTypeEntries)};

}  // namespace

// The record points into the tables above, which therefore have to outlive it and be initialised
// first, as their order in this file ensures. Both interfaces are named because the catalog has a
// synchronous and an asynchronous operation.
ClassDeclaration RankOrderEffectRawClass = ClassRecord(
    kRankOrderCatalog.name, "MPImageFilterRaw", sizeof(RankOrderData), &Construct, &Destruct,
    ClassTables{kProperties, std::size(kProperties), kMethods.data(), kMethods.size(), kEnums,
                std::size(kEnums)},
    "IRawBitmapProcessor, IRawBitmapProcessorAsync");

}  // namespace rawfx
