// The four operations the tone effects share: Apply, ApplyInPlace, ApplyAsync and
// ApplyInPlaceAsync. Each finds its data and the MPImageFilterRaw part, refuses a nil source,
// makes the job (in its frame, or zero-filled from the heap for the asynchronous forms), has
// the effect build its tables, and hands the job to the function that the engine's
// LookupOperation returns.
//
// An effect describes itself to them in one traits struct:
//
//   struct ExposureLookup {
//     using Data = ExposureData;            // the class's own data, Mask in word 0
//     using Job = LookupTablesJob;                   // or ByteTablesJob (72 bytes)
//     static ClassDeclaration& Record();             // the class's declaration record
//     static constexpr int32_t kJobKinds[4] = {..};  // per operation, Apply first
//     struct FrameTables {};                         // what a synchronous job may keep locally
//     // Fills the job's tables; frame is null for the asynchronous forms, whose tables must
//     // outlive the call. False when the heap refused a table, with nothing left allocated.
//     // base is the instance's MPImageFilterRaw part, whose engine may run the scans of an
//     // image-dependent table (engine_scans.h) before the tables are handed over.
//     static bool BuildTables(Data&, FilterBase& base, const RawBitmapRecord&, Job&,
//                             FrameTables* frame);
//     static constexpr JobCleanup kSyncCleanup = ..;   // null: nothing to free
//     static constexpr JobCleanup kAsyncCleanup = ..;
//   };
#pragma once

#include <cstdint>
#include <cstdlib>

#include "effects/lookup/map_effect.h"
#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "framework/operation_declarations.h"
#include "framework/source_record.h"
#include "plugin/declarations.h"
#include "plugin/own_data.h"

namespace rawfx {

// Index of each operation in kJobKinds.
enum ToneOperation : int32_t { kOpApply, kOpApplyInPlace, kOpApplyAsync, kOpApplyInPlaceAsync };

template <class Fn>
Fn EngineOperation(const FilterBase& base, LookupOperationNumber n) {
  return reinterpret_cast<Fn>(base.engine->LookupOperation(n));
}

// A table allocation the heap refuses ends the operation before the engine is called, with
// nothing left allocated and `status` unchanged: there is no status code for it, and the
// caller sees the same as when the engine cannot make its result (Apply returns nil).
template <class Effect>
struct ToneOperations {
  using Data = typename Effect::Data;
  using Job = typename Effect::Job;

  struct Parts {
    Data& data;
    FilterBase& base;
  };
  static Parts Find(REALobject instance) {
    Data& data = OwnData<Data>(instance, Effect::Record());
    return Parts{data, FilterBaseBefore<MapData>(&data)};
  }

  static REALobject Apply(REALobject instance, REALobject source) {
    auto [data, base] = Find(instance);
    const RawBitmapRecord* record = SourceRecordOrRefuse(base, source);
    if (record == nullptr) return nullptr;
    Job job{};
    typename Effect::FrameTables frame{};  // tables a grey source leaves unfilled read 0
    if (!Effect::BuildTables(data, base, *record, job, &frame)) return nullptr;
    REALobject result = EngineOperation<TableApplyFn>(base, kTableApply)(
        &base, source, data.Mask, &job.header, Effect::kJobKinds[kOpApply],
        engine::kResultNewBitmap);
    if (Effect::kSyncCleanup != nullptr) Effect::kSyncCleanup(instance, &job.header);
    return result;
  }

  static void ApplyInPlace(REALobject instance, REALobject source) {
    auto [data, base] = Find(instance);
    const RawBitmapRecord* record = SourceRecordOrRefuse(base, source);
    if (record == nullptr) return;
    Job job{};
    typename Effect::FrameTables frame{};  // tables a grey source leaves unfilled read 0
    if (!Effect::BuildTables(data, base, *record, job, &frame)) return;
    EngineOperation<TableApplyInPlaceFn>(base, kTableApplyInPlace)(
        &base, source, data.Mask, &job.header, Effect::kJobKinds[kOpApplyInPlace]);
    if (Effect::kSyncCleanup != nullptr) Effect::kSyncCleanup(instance, &job.header);
  }

  // The record comes zero-filled from calloc because the engine frees it with std::free once
  // it has called the cleanup; the library frees it only when it fails before the hand-over.
  static Job* NewAsyncJob(Data& data, FilterBase& base, const RawBitmapRecord& record) {
    Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
    if (job == nullptr) return nullptr;
    if (!Effect::BuildTables(data, base, record, *job, nullptr)) {
      std::free(job);
      return nullptr;
    }
    return job;
  }

  static void ApplyAsync(REALobject instance, REALobject source, REALobject completeTarget,
                         void* completeMethod) {
    auto [data, base] = Find(instance);
    const RawBitmapRecord* record = SourceRecordOrRefuse(base, source);
    if (record == nullptr) return;
    Job* job = NewAsyncJob(data, base, *record);
    if (job == nullptr) return;
    EngineOperation<TableApplyAsyncFn>(base, kTableApplyAsync)(
        instance, &base, source, data.Mask, &job->header, Effect::kJobKinds[kOpApplyAsync],
        engine::kResultNewBitmap, completeTarget, completeMethod, Effect::kAsyncCleanup);
  }

  static void ApplyInPlaceAsync(REALobject instance, REALobject source, REALobject completeTarget,
                                void* completeMethod) {
    auto [data, base] = Find(instance);
    const RawBitmapRecord* record = SourceRecordOrRefuse(base, source);
    if (record == nullptr) return;
    Job* job = NewAsyncJob(data, base, *record);
    if (job == nullptr) return;
    EngineOperation<TableApplyInPlaceAsyncFn>(base, kTableApplyInPlaceAsync)(
        instance, &base, source, data.Mask, &job->header, Effect::kJobKinds[kOpApplyInPlaceAsync],
        completeTarget, completeMethod, Effect::kAsyncCleanup);
  }

  // The four method records, in the order every tone effect declares them.
  static MethodDeclaration ApplyMethod() { return Method(&Apply, kApplyDeclaration); }
  static MethodDeclaration ApplyInPlaceMethod() {
    return Method(&ApplyInPlace, kApplyInPlaceDeclaration);
  }
  static MethodDeclaration ApplyAsyncMethod() {
    return Method(&ApplyAsync, kApplyAsyncDeclaration);
  }
  static MethodDeclaration ApplyInPlaceAsyncMethod() {
    return Method(&ApplyInPlaceAsync, kApplyInPlaceAsyncDeclaration);
  }
};

}  // namespace rawfx
