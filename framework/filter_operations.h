// The four operations of the effects that run their own row workers through the engine's
// filter calls (RunFilter, RunFilterInPlace and their asynchronous forms): Apply,
// ApplyInPlace, ApplyAsync and ApplyInPlaceAsync. Each finds its data and the MPImageFilterRaw
// part, checks the source and the parameters, prepares the job (in its frame, or zero-filled
// from the heap for the asynchronous forms), picks the workers and the jobKind by depth and
// hands the job to the engine. The counterpart of ToneOperations for the lookup-table effects.
//
// An effect describes itself to them in one traits struct:
//
//   struct ReplaceColorFilter {
//     using Data = ReplaceColorData;          // own data after FilterBase, with a Mask field
//     using Job = ReplaceColorJob;            // FilterJob header, then the payload
//     static ClassDeclaration& Record();      // the class's declaration record
//     static constexpr int32_t kRunMode = engine::kRunModeFilter;
//     // Refusals that need no source record (the nil source is the seam's): 0 or a status.
//     static int32_t CheckParameters(const Data&);
//     // Fills the payload from the data and the source's layout: 0 or a status code. It may
//     // be handed a source of any depth; the depth is refused after it.
//     static int32_t Prepare(Data&, const RawBitmapRecord&, Job&);
//     // True when the preparation's result is written into `status`, 0 included.
//     static constexpr bool kWritesPreparedStatus = true;
//     // The workers and jobKind for a depth; {} (no plain worker) refuses it with status 6.
//     static FilterWorkers WorkersFor(uint8_t bitsPerChannel);
//   };
//
// Checks run in this order: nil source or no RawBitmap, CheckParameters, Prepare, depth; a
// refusal makes no engine call and leaves no job allocated.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/filter_job.h"
#include "framework/operation_declarations.h"
#include "framework/source_record.h"
#include "plugin/declarations.h"
#include "plugin/own_data.h"

namespace rawfx {

struct FilterWorkers {
  RowWorker plainWorker = nullptr;
  RowWorker maskedWorker = nullptr;
  int32_t jobKind = 0;
};

template <class Effect>
struct FilterOperations {
  using Data = typename Effect::Data;
  using Job = typename Effect::Job;

  struct Parts {
    Data& data;
    FilterBase& base;
  };
  static Parts Find(REALobject instance) {
    Data& data = OwnData<Data>(instance, Effect::Record());
    return Parts{data, FilterBaseBefore<>(&data)};
  }

  // Everything an engine call needs, once the checks have passed.
  struct Run {
    RawBitmapRecord* record = nullptr;
    FilterWorkers workers;
  };

  // The checks before any job exists: source, then parameters.
  static RawBitmapRecord* CheckSource(Data& data, FilterBase& base, REALobject source) {
    if (source == nullptr) {
      base.status = StatusInvalidArgument;
      return nullptr;
    }
    if (const int32_t refused = Effect::CheckParameters(data); refused != 0) {
      base.status = refused;
      return nullptr;
    }
    return SourceRecordOrRefuse(base, source);
  }

  // Preparation and depth on a zero-filled job; false after writing the refusal's status.
  static bool Prepare(Data& data, FilterBase& base, RawBitmapRecord& record, Job& job,
                      FilterWorkers& workers) {
    const int32_t prepared = Effect::Prepare(data, record, job);
    if (Effect::kWritesPreparedStatus || prepared != 0) base.status = prepared;
    if (prepared != 0) return false;
    workers = Effect::WorkersFor(record.bitsPerChannel);
    if (workers.plainWorker == nullptr) {
      base.status = StatusUnsupportedDepth;
      return false;
    }
    return true;
  }

  // The record comes zero-filled from calloc because the engine frees it with std::free once
  // the run has completed; the library frees it only when it refuses before the hand-over.
  // A heap that refuses the record ends the operation with `status` unchanged: there is no
  // status code for it, and the caller sees what it sees when the engine cannot start.
  static Job* NewAsyncJob(Data& data, FilterBase& base, RawBitmapRecord& record,
                          FilterWorkers& workers) {
    Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
    if (job == nullptr) return nullptr;
    if (!Prepare(data, base, record, *job, workers)) {
      std::free(job);
      return nullptr;
    }
    return job;
  }

  static REALobject Apply(REALobject instance, REALobject source) {
    auto [data, base] = Find(instance);
    RawBitmapRecord* record = CheckSource(data, base, source);
    if (record == nullptr) return nullptr;
    Job job{};
    FilterWorkers workers;
    if (!Prepare(data, base, *record, job, workers)) return nullptr;
    return base.engine->RunFilter(&base, &job.header, workers.plainWorker, workers.maskedWorker,
                                  record, data.Mask, Effect::kRunMode, workers.jobKind,
                                  engine::kResultNewBitmap);
  }

  static void ApplyInPlace(REALobject instance, REALobject source) {
    auto [data, base] = Find(instance);
    RawBitmapRecord* record = CheckSource(data, base, source);
    if (record == nullptr) return;
    Job job{};
    FilterWorkers workers;
    if (!Prepare(data, base, *record, job, workers)) return;
    base.engine->RunFilterInPlace(&base, &job.header, workers.plainWorker, workers.maskedWorker,
                                  record, data.Mask, Effect::kRunMode, workers.jobKind);
  }

  static void ApplyAsync(REALobject instance, REALobject source, REALobject completeTarget,
                         void* completeMethod) {
    auto [data, base] = Find(instance);
    RawBitmapRecord* record = CheckSource(data, base, source);
    if (record == nullptr) return;
    FilterWorkers workers;
    Job* job = NewAsyncJob(data, base, *record, workers);
    if (job == nullptr) return;
    base.engine->RunFilterAsync(instance, &base, source, &job->header, workers.plainWorker,
                                workers.maskedWorker, record, data.Mask, Effect::kRunMode,
                                workers.jobKind, engine::kResultNewBitmap, completeTarget,
                                completeMethod, nullptr);
  }

  static void ApplyInPlaceAsync(REALobject instance, REALobject source, REALobject completeTarget,
                                void* completeMethod) {
    auto [data, base] = Find(instance);
    RawBitmapRecord* record = CheckSource(data, base, source);
    if (record == nullptr) return;
    FilterWorkers workers;
    Job* job = NewAsyncJob(data, base, *record, workers);
    if (job == nullptr) return;
    base.engine->RunFilterInPlaceAsync(instance, &base, source, &job->header, workers.plainWorker,
                                       workers.maskedWorker, record, data.Mask, Effect::kRunMode,
                                       workers.jobKind, completeTarget, completeMethod, nullptr);
  }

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
