// The operations of the five classes run against a stand-in engine inside this program, so
// that every argument they hand over can be seen: the operation number, jobKind and
// resultFlag, the mask, the job's tables and their lifetime up to the cleanup, and what a nil
// source or a refused table allocation leaves behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "allocation_probe.h"
#include "effects/lookup/contrast_stretch_effect.h"
#include "effects/lookup/equalize_effect.h"
#include "effects/lookup/exposure_effect.h"
#include "effects/lookup/gain_effect.h"
#include "effects/lookup/map_effect.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/companion_interface.h"
#include "framework/lookup_job.h"
#include "plugin/host_entries.h"
#include "support/test_image.h"

namespace {

using namespace rawfx;

// --- The stand-in host: records for source objects, reference counts ----------------------

std::map<REALobject, RawBitmapRecord*> gRecords;
// Locks minus unlocks per object. An entry stays in the map once an object was touched, even at 0,
// so an empty map means that no lock or unlock took place at all.
std::map<REALobject, int> gReferences;

// An object counts as a bitmap when a test has entered a record for it. For others the answer is
// null, which is how kNotABitmap comes to be refused.
void* StandInGetPluginData(REALobject object, REALclassRef) {
  auto it = gRecords.find(object);
  return it != gRecords.end() ? it->second : nullptr;
}
void StandInLock(REALobject object) {
  if (object != nullptr) ++gReferences[object];
}
void StandInUnlock(REALobject object) {
  if (object != nullptr) --gReferences[object];
}
// One address answers for every class name. The lookup above ignores the class, so the distinction
// is not needed here.
REALclassRef StandInObjectType(const char*) {
  static char classRef;
  return reinterpret_cast<REALclassRef>(&classRef);
}
// The host functions this file supplies, by name. Other names resolve to null.
void* Resolve(const char* name) {
  const std::string_view n = name;
  if (n == "PluginGetPluginData") return reinterpret_cast<void*>(&StandInGetPluginData);
  if (n == "REALLockObject") return reinterpret_cast<void*>(&StandInLock);
  if (n == "REALUnlockObject") return reinterpret_cast<void*>(&StandInUnlock);
  if (n == "pluginObjectType") return reinterpret_cast<void*>(&StandInObjectType);
  return nullptr;
}

// Gives distinct addresses that serve as identities and are not read as objects. n must stay below
// 16.
REALobject FakeObject(int n) {
  static char objects[16];
  return reinterpret_cast<REALobject>(&objects[n]);
}
// Becomes a bitmap when UseSource has entered a record for it; until then it is merely an object
// that is not nil.
const REALobject kSource = FakeObject(0);
const REALobject kNotABitmap = FakeObject(1);
const REALobject kOwnMask = FakeObject(2);
const REALobject kMapMask = FakeObject(3);
const REALobject kTarget = FakeObject(4);
const REALobject kResult = FakeObject(5);
void* const kMethod = FakeObject(6);

// --- The stand-in engine: records each call and keeps asynchronous jobs ------------------

struct EngineCall {
  // One call as the engine received it. What a call form has no argument for keeps its default,
  // such as resultFlag 0 for the in-place forms.
  int32_t operation = 0;
  REALobject instance = nullptr;
  FilterBase* base = nullptr;
  REALobject source = nullptr, mask = nullptr, target = nullptr;
  void* method = nullptr;
  FilterJob* job = nullptr;
  int32_t jobKind = 0, resultFlag = 0;
  JobCleanup cleanup = nullptr;
  void* tables[3] = {};
  int wide = -1;  // wideTables, read only from the job that has it (jobKind 7)
};
std::vector<EngineCall> gCalls;

// The table pointers are copied out now because a synchronous operation frees its tables on
// return. Both kinds of job are read through ByteTablesJob for this, which relies on the three
// pointers lying at the same place in each. The returned reference holds until the next call is
// recorded.
EngineCall& Record(int32_t operation, FilterBase* base, REALobject source, REALobject mask,
                   FilterJob* job, int32_t jobKind) {
  EngineCall call;
  call.operation = operation;
  call.base = base;
  call.source = source;
  call.mask = mask;
  call.job = job;
  call.jobKind = jobKind;
  const ByteTablesJob& tables = JobAs<ByteTablesJob>(*job);
  call.tables[0] = tables.redTable;
  call.tables[1] = tables.greenTable;
  call.tables[2] = tables.blueTable;
  // The flag lies in the larger job alone; reading it from a job of kind 5 would go past that
  // job's end.
  if (jobKind == engine::kJobKindWideTables) call.wide = JobAs<LookupTablesJob>(*job).wideTables;
  gCalls.push_back(call);
  return gCalls.back();
}

// Hands back a fixed object, so the test can see that Apply returns the engine's result unchanged.
REALobject StandInApply(FilterBase* base, REALobject source, REALobject mask, FilterJob* job,
                        int32_t jobKind, int32_t resultFlag) {
  Record(kTableApply, base, source, mask, job, jobKind).resultFlag = resultFlag;
  return kResult;
}
void StandInApplyInPlace(FilterBase* base, REALobject source, REALobject mask, FilterJob* job,
                         int32_t jobKind) {
  Record(kTableApplyInPlace, base, source, mask, job, jobKind);
}
// Records without running the job. The job and its tables thus outlive the operation, as in a run
// still under way, until the test calls FinishAsync.
void StandInApplyAsync(REALobject instance, FilterBase* base, REALobject source, REALobject mask,
                       FilterJob* job, int32_t jobKind, int32_t resultFlag, REALobject target,
                       void* method, JobCleanup cleanup) {
  EngineCall& call = Record(kTableApplyAsync, base, source, mask, job, jobKind);
  call.instance = instance;
  call.resultFlag = resultFlag;
  call.target = target;
  call.method = method;
  call.cleanup = cleanup;
}
void StandInApplyInPlaceAsync(REALobject instance, FilterBase* base, REALobject source,
                              REALobject mask, FilterJob* job, int32_t jobKind, REALobject target,
                              void* method, JobCleanup cleanup) {
  EngineCall& call = Record(kTableApplyInPlaceAsync, base, source, mask, job, jobKind);
  call.instance = instance;
  call.target = target;
  call.method = method;
  call.cleanup = cleanup;
}
// Maps an operation number to its function, or to null for a number not listed. The caller casts
// the result back, so each signature has to match what the effects expect for that number.
HostFunction StandInLookupOperation(int32_t n) {
  switch (n) {
    case kTableApply:
      return AsHostFunction(&StandInApply);
    case kTableApplyInPlace:
      return AsHostFunction(&StandInApplyInPlace);
    case kTableApplyAsync:
      return AsHostFunction(&StandInApplyAsync);
    case kTableApplyInPlaceAsync:
      return AsHostFunction(&StandInApplyInPlaceAsync);
  }
  return nullptr;
}
// RunRows, through which the image-dependent effects scan their source: it runs the rows as
// two ranges and, like an engine that clears the status on success, writes 0 into it.
struct RowsCall {
  // beforeTheTables is taken on entry to the scan and rowsDone on leaving it.
  FilterBase* base = nullptr;
  int32_t runMode = 0;
  bool beforeTheTables = false;
  int32_t rowsDone = 0;
};
std::vector<RowsCall> gRowsCalls;

// Both ranges run on the calling thread, one after the other. A height of 2 gives rows 0 to 1 and
// 1 to 2, ends excluded; a height of 1 gives an empty first range, which the worker has to accept.
// The workers' progress in job->rowsDone is read once both are over.
void StandInRunRows(FilterBase* base, FilterJob* job, RowWorker worker, int32_t runMode) {
  gRowsCalls.push_back({base, runMode, gCalls.empty(), 0});
  RowRange ranges[2] = {{0, job->height / 2, 0, job}, {job->height / 2, job->height, 0, job}};
  for (RowRange& range : ranges) worker(&range);
  gRowsCalls.back().rowsDone = job->rowsDone;
  // Makes the effect's own care of the status visible: without restoring it after the scan, the
  // effect would leave 0 where the test had put 123.
  base->status = 0;
}

// Just RunRows and the table operations are filled in. An effect that reached for another engine
// entry would call through null and end the program.
const FilterEngine kEngine = {&StandInRunRows,         nullptr, nullptr, nullptr,
                              &StandInLookupOperation, nullptr, nullptr};

// What the engine does when an asynchronous run is over: the cleanup, then the record.
void FinishAsync(const EngineCall& call) {
  // Order matters: the cleanup finds the tables through the job, so the record goes last. It is
  // released with free, which means the effects have to allocate it from the matching C allocator
  // and not with new.
  ASSERT_NE(call.cleanup, nullptr);
  EXPECT_EQ(call.cleanup(call.instance, call.job), 1);
  std::free(call.job);
}

// --- An instance laid out as the host lays out a tone effect -----------------------------

struct Instance {
  // The parts follow one another as base, MapEffectRaw's data, then the subclass's own data. The
  // class records' classDataOffset values set in SetUp point into this struct.
  FilterBase base;
  MapData map;
  // Room for four pointers, shared by the four subclasses in turn; data of a larger class would
  // not fit.
  alignas(alignof(void*)) uint8_t own[4 * sizeof(void*)];
};
// No padding may come between the parts, or the layout would differ from the one described above.
static_assert(offsetof(Instance, own) == sizeof(FilterBase) + sizeof(MapData));

class StandInEngineTest : public ::testing::Test {
 protected:
  // The class records are globals without a host to register them, so the offsets at which their
  // methods look for data are set here. gRowsCalls is not cleared; a test that counts scans does
  // that itself.
  void SetUp() override {
    HostEntries().SetResolver(&Resolve);
    gCalls.clear();
    gReferences.clear();
    for (ClassDeclaration* record : kRecords) record->classDataOffset = offsetof(Instance, own);
    MapEffectRawClass.classDataOffset = offsetof(Instance, map);
  }
  // Puts the global records back, and drops the pointers to images that were locals of the
  // finished test.
  void TearDown() override {
    for (ClassDeclaration* record : kRecords) record->classDataOffset = 0;
    MapEffectRawClass.classDataOffset = 0;
    gRecords.clear();
  }

  // Constructed as the host does, superclass first; the engine table is the stand-in's.
  REALobject New(ClassDeclaration& record) {
    // There is a single instance. A second New overwrites it, so the effect before it has to be
    // deleted first.
    instance_ = Instance{};
    instance_.base.engine = &kEngine;
    REALobject object = reinterpret_cast<REALobject>(&instance_);
    // The superclass constructor runs once for either case; the subclass's follows when the record
    // is not MapEffectRaw itself.
    MapEffectRawClass.constructor(object);
    if (&record != &MapEffectRawClass) record.constructor(object);
    return object;
  }
  // The reverse of New: subclass first, so its data is taken down while the superclass part still
  // stands.
  void Delete(ClassDeclaration& record) {
    REALobject object = reinterpret_cast<REALobject>(&instance_);
    if (&record != &MapEffectRawClass) record.destructor(object);
    MapEffectRawClass.destructor(object);
  }
  // Relies on the Mask reference being the first field in the data of each of the four subclasses.
  REALobject& OwnMask() { return *reinterpret_cast<REALobject*>(instance_.own); }
  template <class Data>
  Data& Own() {
    // The caller must name the data struct of the class last given to New; nothing checks it.
    return *reinterpret_cast<Data*>(instance_.own);
  }
  // Keeps a pointer to the image's record, so the image has to live as long as operations use
  // kSource.
  void UseSource(rawfx_test::Image& image) { gRecords[kSource] = &image.record(); }

  // MapEffectRaw is left out because its data lies at map and not at own.
  static inline ClassDeclaration* const kRecords[] = {&EqualizeEffectRawClass,
                                                      &ContrastStretchEffectRawClass,
                                                      &GainEffectRawClass, &ExposureEffectRawClass};
  Instance instance_{};
};

// Finds a method by its exact declaration string, as the record spells it, spaces included. The
// function comes back untyped and the caller has to cast it to the matching signature.
void* MethodOf(const ClassDeclaration& record, std::string_view declaration) {
  for (Word m = 0; m < record.methodCount; ++m) {
    if (declaration == record.methods[m].declaration) {
      return reinterpret_cast<void*>(record.methods[m].function);
    }
  }
  ADD_FAILURE() << "no method " << declaration;
  return nullptr;
}

// Runs operation n (1 to 4) of a tone effect with the given source; Apply's result is returned.
REALobject RunOperation(const ClassDeclaration& record, int n, REALobject instance,
                        REALobject source) {
  using ApplyFn = REALobject (*)(REALobject, REALobject);
  using InPlaceFn = void (*)(REALobject, REALobject);
  using AsyncFn = void (*)(REALobject, REALobject, REALobject, void*);
  // The cast signatures follow the declarations: the instance first, then the declared arguments.
  // Forms without a return value give null, so a result other than null can come from Apply alone.
  switch (n) {
    case kTableApply:
      return reinterpret_cast<ApplyFn>(MethodOf(record, "Apply(source as RawBitmap) as RawBitmap"))(
          instance, source);
    case kTableApplyInPlace:
      reinterpret_cast<InPlaceFn>(MethodOf(record, "ApplyInPlace(source as RawBitmap)"))(instance,
                                                                                         source);
      return nullptr;
    case kTableApplyAsync:
      reinterpret_cast<AsyncFn>(MethodOf(
          record,
          "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)"))(
          instance, source, kTarget, kMethod);
      return nullptr;
    default:
      reinterpret_cast<AsyncFn>(MethodOf(record,
                                         "ApplyInPlaceAsync(source as RawBitmap, completeTarget "
                                         "as Object, completeMethod as Ptr)"))(instance, source,
                                                                               kTarget, kMethod);
      return nullptr;
  }
}

// What one effect must hand to the engine. jobKinds is indexed by operation number minus 1,
// because the operations count from 1.
struct ToneCase {
  const char* name;
  ClassDeclaration* record;
  int32_t jobKinds[4];  // Apply, ApplyInPlace, ApplyAsync, ApplyInPlaceAsync
  bool hasWideTables;   // the 76-byte job
  bool sharedTable;
  // Equalisation has 0 and 3: its synchronous forms need no heap tables, while the asynchronous
  // ones do, because their tables must outlive the call. The other effects allocate the same
  // number in both forms.
  int syncTables, asyncTables;  // tables allocated from the heap
  JobCleanup asyncCleanup;
  bool scans;  // reads the image on the engine's threads before the tables are handed over
};
// A job of kind 5 goes with byte tables, kind 7 with tables of the source's depth. The cleanup
// follows sharedTable: FreeSharedTable where one block serves three channels, since freeing per
// channel would release it three times.
const ToneCase kTones[] = {
    {"EqualizeEffectRaw",
     &EqualizeEffectRawClass,
     {5, 5, 5, 5},
     false,
     false,
     0,
     3,
     &FreeChannelTables,
     true},
    {"ContrastStretchEffectRaw",
     &ContrastStretchEffectRawClass,
     {7, 7, 7, 7},
     true,
     false,
     3,
     3,
     &FreeChannelTables,
     true},
    {"GainEffectRaw", &GainEffectRawClass, {7, 7, 7, 7}, true, true, 1, 1, &FreeSharedTable, false},
    {"ExposureEffectRaw",
     &ExposureEffectRawClass,
     {7, 7, 7, 7},
     true,
     true,
     1,
     1,
     &FreeSharedTable,
     false},
};

TEST_F(StandInEngineTest, EachOperationHandsTheEngineItsJobKindMaskAndTables) {
  for (const ToneCase& tone : kTones) {
    for (int n = kTableApply; n <= kTableApplyInPlaceAsync; ++n) {
      for (const auto& layout : {rawfx_test::kRGBA8, rawfx_test::kRGBA16}) {
        SCOPED_TRACE(testing::Message()
                     << tone.name << " operation " << n << " bits " << layout.bitsPerChannel);
        rawfx_test::Image image(3, 2, layout);
        image.SetGrey(1, 1, 40000);
        UseSource(image);
        REALobject effect = New(*tone.record);
        // Subclass and superclass each have a Mask field. Two different objects in them show which
        // one is passed on.
        OwnMask() = kOwnMask;
        instance_.map.Mask = kMapMask;
        // A code that neither success nor the scan writes; the scan's engine call sets 0, so 123
        // at the end means it was restored.
        instance_.base.status = 123;
        gCalls.clear();
        gRowsCalls.clear();
        // The probe's counters run on through the program, so the test works with differences from
        // here.
        const int64_t newsBefore = alloc_probe::NothrowArrayNews();
        const int64_t liveBefore = alloc_probe::LiveNothrowArrayBlocks();
        const bool async = n >= kTableApplyAsync;

        REALobject result = RunOperation(*tone.record, n, effect, kSource);

        // Exactly one call, asserted because the next line takes the first element.
        ASSERT_EQ(gCalls.size(), 1u);
        const EngineCall& call = gCalls[0];
        EXPECT_EQ(call.operation, n);
        EXPECT_EQ(call.base, &instance_.base);
        EXPECT_EQ(call.source, kSource);
        EXPECT_EQ(call.mask, kOwnMask) << "the subclass passes its own Mask";
        EXPECT_EQ(call.jobKind, tone.jobKinds[n - 1]);
        EXPECT_EQ(result, n == kTableApply ? kResult : nullptr);
        // The in-place forms have no resultFlag argument, so there is nothing to check for them.
        if (n == kTableApply || n == kTableApplyAsync) {
          EXPECT_EQ(call.resultFlag, 1);
        }
        if (async) {
          EXPECT_EQ(call.instance, effect);
          EXPECT_EQ(call.target, kTarget);
          EXPECT_EQ(call.method, kMethod);
          EXPECT_EQ(call.cleanup, tone.asyncCleanup);
        }
        // Compares addresses as they were at the call. Behind them a synchronous operation's
        // tables are already gone, so they must not be read.
        for (void* table : call.tables) EXPECT_NE(table, nullptr);
        // Red and blue have the same address exactly when one table serves the three channels.
        EXPECT_EQ(call.tables[0] == call.tables[2], tone.sharedTable);
        if (tone.hasWideTables) {
          EXPECT_EQ(call.wide, layout.bitsPerChannel == 8 ? 0 : 1);
        }
        // Counts allocations made, whether freed since or not: 1 for exposure, 3 for stretch, and
        // for equalisation 0 or 3 by form.
        EXPECT_EQ(alloc_probe::NothrowArrayNews() - newsBefore,
                  async ? tone.asyncTables : tone.syncTables);
        EXPECT_EQ(instance_.base.status, 123) << "success writes no status";
        if (tone.scans) {
          // One scan through RunRows, all rows, finished before the tables went to the engine
          // (for the asynchronous forms too).
          ASSERT_EQ(gRowsCalls.size(), 1u);
          EXPECT_EQ(gRowsCalls[0].base, &instance_.base);
          EXPECT_EQ(gRowsCalls[0].runMode, engine::kRunModeRows);
          EXPECT_TRUE(gRowsCalls[0].beforeTheTables);
          // The image has two rows, one in each range, so the workers must have counted 2 in
          // total.
          EXPECT_EQ(gRowsCalls[0].rowsDone, 2);
        } else {
          EXPECT_TRUE(gRowsCalls.empty());
        }

        if (async) {
          // The tables stay the job's until the engine calls the cleanup, which frees each
          // of them once (a shared table once).
          EXPECT_EQ(alloc_probe::LiveNothrowArrayBlocks() - liveBefore, tone.asyncTables);
          // The common part of the job has to reach the engine zeroed. A scan that ran on this
          // same record would leave its height and rowsDone in it.
          const auto* bytes = reinterpret_cast<const uint8_t*>(call.job);
          for (size_t b = 0; b < sizeof(FilterJob); ++b) ASSERT_EQ(bytes[b], 0) << b;
          if (tone.hasWideTables) {
            for (uint8_t b : JobAs<LookupTablesJob>(*call.job).reserved73) EXPECT_EQ(b, 0);
          }
          // Ends the job's life; call.job and the table pointers are dangling afterwards.
          FinishAsync(call);
        }
        // For a synchronous operation this shows that the tables were freed before it returned,
        // for an asynchronous one that the cleanup freed them.
        EXPECT_EQ(alloc_probe::LiveNothrowArrayBlocks(), liveBefore) << "every table freed";
        // The fake masks are taken out before the destructors run, so those meet a nil Mask.
        OwnMask() = nullptr;
        instance_.map.Mask = nullptr;
        Delete(*tone.record);
      }
    }
  }
}

TEST_F(StandInEngineTest, ANilSourceIsRefusedBeforeAnythingHappens) {
  for (const ToneCase& tone : kTones) {
    for (int n = kTableApply; n <= kTableApplyInPlaceAsync; ++n) {
      // Two ways to fail: nil, and an object for which the host has no bitmap data. No record is
      // entered in this test, and both must end alike.
      for (REALobject source : {REALobject{nullptr}, kNotABitmap}) {
        SCOPED_TRACE(testing::Message()
                     << tone.name << " operation " << n << (source ? " not a bitmap" : " nil"));
        New(*tone.record);
        REALobject effect = reinterpret_cast<REALobject>(&instance_);
        // Out-of-range parameters stay as stored when the operation is refused.
        if (tone.record == &ExposureEffectRawClass) Own<ExposureData>().Exposure = 7;
        if (tone.record == &GainEffectRawClass) {
          Own<GainData>().Gain = 2;
          Own<GainData>().Bias = -1;
        }
        gCalls.clear();
        const int64_t newsBefore = alloc_probe::NothrowArrayNews();
        EXPECT_EQ(RunOperation(*tone.record, n, effect, source), nullptr);
        EXPECT_EQ(instance_.base.status, StatusInvalidArgument);
        EXPECT_TRUE(gCalls.empty());
        // The source is checked before a table is allocated, so there is nothing to undo on
        // refusal.
        EXPECT_EQ(alloc_probe::NothrowArrayNews(), newsBefore);
        if (tone.record == &ExposureEffectRawClass) {
          EXPECT_EQ(Own<ExposureData>().Exposure, 7);
        }
        if (tone.record == &GainEffectRawClass) {
          EXPECT_EQ(Own<GainData>().Gain, 2);
          EXPECT_EQ(Own<GainData>().Bias, -1);
        }
        Delete(*tone.record);
      }
    }
  }
}

TEST_F(StandInEngineTest, ARefusedTableAllocationEndsTheOperationCleanly) {
  // Every allocation an operation makes is refused in turn: no engine call, nothing left
  // allocated (the asynchronous job record included: the leak checker sees it), Apply gives
  // nil, and status keeps its value.
  rawfx_test::Image image(2, 2, rawfx_test::kRGBA16);
  UseSource(image);
  for (const ToneCase& tone : kTones) {
    for (int n = kTableApply; n <= kTableApplyInPlaceAsync; ++n) {
      // The number of refusals to try is the number of tables. Equalisation's synchronous forms
      // have 0 and so skip the loop below.
      const int allocations = n >= kTableApplyAsync ? tone.asyncTables : tone.syncTables;
      // With three tables, refusing the second leaves the first to be freed, and refusing the
      // third leaves two. Refusing the first covers the case with nothing to free.
      for (int refused = 1; refused <= allocations; ++refused) {
        SCOPED_TRACE(testing::Message() << tone.name << " operation " << n << " refusing "
                                        << refused << " of " << allocations);
        REALobject effect = New(*tone.record);
        instance_.base.status = 0;
        gCalls.clear();
        const int64_t liveBefore = alloc_probe::LiveNothrowArrayBlocks();
        alloc_probe::RefuseNthNothrowArrayNew(refused);
        EXPECT_EQ(RunOperation(*tone.record, n, effect, kSource), nullptr);
        // Switches the refusal off before the checks and the next effect, whose allocations must
        // succeed.
        alloc_probe::RefuseNthNothrowArrayNew(0);
        EXPECT_TRUE(gCalls.empty());
        EXPECT_EQ(alloc_probe::LiveNothrowArrayBlocks(), liveBefore);
        // Memory shortage is reported through the nil result and the lack of an engine call, not
        // through a status code.
        EXPECT_EQ(instance_.base.status, 0);
        Delete(*tone.record);
      }
    }
  }
}

TEST_F(StandInEngineTest, ParametersAreClampedOnceTheSourceIsAccepted) {
  rawfx_test::Image image(1, 1, rawfx_test::kRGBA8);
  UseSource(image);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float gain, bias, exposure;  // stored
    float gainAfter, biasAfter, exposureAfter;
  };
  // Stored values, then what must be read back: out of range (gain 2 to 1, bias -1 to 0, exposure
  // 7 to 5), NaN to 0 throughout, and values in range left alone.
  const Case kCases[] = {
      {2, -1, 7, 1, 0, 5}, {kNaN, kNaN, kNaN, 0, 0, 0}, {0.3f, 0.6f, 2, 0.3f, 0.6f, 2}};
  for (const Case& c : kCases) {
    for (int n = kTableApply; n <= kTableApplyInPlaceAsync; ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << n << " exposure " << c.exposure);
      // Cleared here so that the loop at the end sees the calls of this round alone, whose jobs
      // have not been finished yet.
      gCalls.clear();
      REALobject gain = New(GainEffectRawClass);
      Own<GainData>().Gain = c.gain;
      Own<GainData>().Bias = c.bias;
      RunOperation(GainEffectRawClass, n, gain, kSource);
      EXPECT_EQ(Own<GainData>().Gain, c.gainAfter);
      EXPECT_EQ(Own<GainData>().Bias, c.biasAfter);
      // Gain and exposure use the one instance in turn, so the first is deleted before the second
      // is built.
      Delete(GainEffectRawClass);

      REALobject exposure = New(ExposureEffectRawClass);
      Own<ExposureData>().Exposure = c.exposure;
      RunOperation(ExposureEffectRawClass, n, exposure, kSource);
      EXPECT_EQ(Own<ExposureData>().Exposure, c.exposureAfter);
      Delete(ExposureEffectRawClass);
      // Synchronous calls have no cleanup, and their job pointers are no longer good. The
      // asynchronous jobs are finished after their effects were deleted, so the cleanup has to
      // work from the job alone.
      for (const EngineCall& call : gCalls) {
        if (call.cleanup != nullptr) FinishAsync(call);
      }
    }
  }
}

// --- MapEffectRaw --------------------------------------------------------------------------

struct StandInArray {
  HostArray array{};
  uint8_t elements[256] = {};
  explicit StandInArray(int32_t countWord) {
    array.elements = elements;
    array.countWord = countWord;
  }
  REALobject object() { return reinterpret_cast<REALobject>(&array); }
};

TEST_F(StandInEngineTest, MapEffectRawPassesTheArraysOwnStorage) {
  using ApplyMapsFn = REALobject (*)(REALobject, REALobject, REALobject, REALobject, REALobject);
  using InPlaceMapsFn = void (*)(REALobject, REALobject, REALobject, REALobject, REALobject);
  auto apply = reinterpret_cast<ApplyMapsFn>(MethodOf(
      MapEffectRawClass,
      "Apply(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8) as RawBitmap"));
  auto inPlace = reinterpret_cast<InPlaceMapsFn>(MethodOf(
      MapEffectRawClass,
      "ApplyInPlace(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8)"));
  // A table needs at least 256 entries: 256 and 300 are accepted, 255 and -1 refused.
  StandInArray red(256), green(300), blue(256), short255(255), negative(-1);
  REALobject effect = New(MapEffectRawClass);
  instance_.map.Mask = kMapMask;
  const int64_t newsBefore = alloc_probe::NothrowArrayNews();

  // No record was entered for kSource here, yet the call succeeds: MapEffectRaw refuses a nil
  // source itself, but leaves an object's data to the engine, unlike the tone effects, which look
  // at the image.
  EXPECT_EQ(apply(effect, kSource, red.object(), green.object(), blue.object()), kResult);
  inPlace(effect, kSource, red.object(), green.object(), blue.object());
  ASSERT_EQ(gCalls.size(), 2u);
  for (const EngineCall& call : gCalls) {
    EXPECT_EQ(call.base, &instance_.base);
    EXPECT_EQ(call.mask, kMapMask);
    EXPECT_EQ(call.jobKind, 5);
    // The engine gets the addresses of the arrays' elements, so the arrays have to stay alive for
    // the length of the call.
    EXPECT_EQ(call.tables[0], red.elements);
    EXPECT_EQ(call.tables[1], green.elements);
    EXPECT_EQ(call.tables[2], blue.elements);
  }
  EXPECT_EQ(gCalls[0].operation, kTableApply);
  EXPECT_EQ(gCalls[0].resultFlag, 1);
  EXPECT_EQ(gCalls[1].operation, kTableApplyInPlace);
  EXPECT_EQ(alloc_probe::NothrowArrayNews(), newsBefore) << "nothing copied";
  // Even a balanced lock and unlock would have left an entry in the map.
  EXPECT_TRUE(gReferences.empty()) << "no reference taken for the call";

  struct Refusal {
    const char* what;
    REALobject source, r, g, b;
  };
  // Each argument position fails for a reason of its own, while the other arguments are good.
  const Refusal kRefusals[] = {
      {"nil source", nullptr, red.object(), green.object(), blue.object()},
      {"nil red", kSource, nullptr, green.object(), blue.object()},
      {"nil blue", kSource, red.object(), green.object(), nullptr},
      {"green count 255", kSource, red.object(), short255.object(), blue.object()},
      {"blue count -1", kSource, red.object(), green.object(), negative.object()},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.what);
    gCalls.clear();
    instance_.base.status = 0;
    EXPECT_EQ(apply(effect, r.source, r.r, r.g, r.b), nullptr);
    EXPECT_EQ(instance_.base.status, StatusInvalidArgument);
    // Reset between the two forms; otherwise the code left by Apply would hide an ApplyInPlace
    // that set none.
    instance_.base.status = 0;
    inPlace(effect, r.source, r.r, r.g, r.b);
    EXPECT_EQ(instance_.base.status, StatusInvalidArgument);
    EXPECT_TRUE(gCalls.empty());
  }
  instance_.map.Mask = nullptr;
  Delete(MapEffectRawClass);
}

}  // namespace
