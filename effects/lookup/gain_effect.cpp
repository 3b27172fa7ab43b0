/*
 * Binds the gain and bias curves to the host's class record. GainLookup supplies the table builder
 * and cleanup that ToneOperations calls, and the catalog rows supply defaults and declarations.
 * Both values are stored raw on the instance and clamped only when an operation builds its table,
 * so that step writes to the instance's data as well as to the job.
 */
#include "effects/lookup/gain_effect.h"

#include <cstddef>
#include <iterator>

#include "effects/lookup/gain_catalog.h"
#include "effects/lookup/gain_table.h"
#include "effects/lookup/lookup_operations.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/catalog_records.h"
#include "plugin/declarations.h"
#include "plugin/mask_property.h"
#include "plugin/own_data.h"

namespace rawfx {
namespace {

using Data = GainData;
using MaskOf = MaskProperty<&GainEffectRawClass, Data, &Data::Mask>;

struct GainLookup {
  using Data = GainData;
  using Job = LookupTablesJob;
  static ClassDeclaration& Record() { return GainEffectRawClass; }
  static constexpr int32_t kJobKinds[4] = {engine::kJobKindWideTables, engine::kJobKindWideTables,
                                           engine::kJobKindWideTables, engine::kJobKindWideTables};
  struct FrameTables {};
  static bool BuildTables(Data& data, FilterBase&, const RawBitmapRecord& source, Job& job,
                          FrameTables*) {
    return BuildGainTable(data, source, job);
  }
  // All three channel pointers of the job share one heap table, so both forms use the cleanup for
  // a shared table rather than one that frees per channel.
  static constexpr JobCleanup kSyncCleanup = &FreeSharedTable;
  static constexpr JobCleanup kAsyncCleanup = &FreeSharedTable;
};
using Operations = ToneOperations<GainLookup>;

void Construct(REALobject instance) {
  MaskOf::Construct(instance);
  Data& data = OwnData<Data>(instance, GainEffectRawClass);
  // With both defaults at 0.5 a new instance has a straight curve: 1 / 0.5 - 2 is 0, so GainCurve
  // returns t and the bias divisor is 1.
  data.Gain = kGainRow.defaultValue;
  data.Bias = kBiasRow.defaultValue;
}

void Destruct(REALobject instance) { MaskOf::Destruct(instance); }

// The initialiser has set the defaults already.
void DefaultConstructor(REALobject /*instance*/) {}

// Stored as given; the clamps belong to the next operation.
void GainConstructor(REALobject instance, float gain, float bias) {
  Data& data = OwnData<Data>(instance, GainEffectRawClass);
  data.Gain = gain;
  data.Bias = bias;
}

// The rows list Bias before Gain, the reverse of their order in GainData. Each row carries its own
// offsetof, so the two orders need not agree.
const auto kProperties = PropertyRecords(MaskOf::Declaration(), kGainProperties);

const MethodDeclaration kConstructors[] = {
    Method(&DefaultConstructor, kGainMethods[0].declaration),
    Method(&GainConstructor, kGainMethods[1].declaration),
};
const auto kMethods = MethodRecords<Operations>(kConstructors, kFourOperations);

}  // namespace

// Only "IRawBitmapProcessor", although the class has the asynchronous methods: the string the
// host language has always been given for this class.
ClassDeclaration GainEffectRawClass = ClassRecord(
    kGainCatalog.name, "MapEffectRaw", sizeof(Data), &Construct, &Destruct,
    ClassTables{kProperties.data(), kProperties.size(), kMethods.data(), kMethods.size()},
    "IRawBitmapProcessor");

}  // namespace rawfx
