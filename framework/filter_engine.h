// The companion's MPImageFilterRaw part of every effect instance and the operations of its
// filter engine.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"
#include "plugin/host_interface.h"

namespace rawfx {

struct FilterEngine;

struct FilterBase {
  const FilterEngine* engine;  // word 0
  void* engineState;           // word 1: the companion's
  int32_t status;              // word 2: last status code written by an effect
  uint8_t companionWords[32];
};
RAWFX_SIZE_IS(FilterBase, 44);
RAWFX_AT(FilterBase, engine, 0);
RAWFX_AT(FilterBase, status, 8);
RAWFX_WORD_AT(FilterBase, engine, 0);
RAWFX_WORD_AT(FilterBase, engineState, 1);
RAWFX_WORD_AT(FilterBase, status, 2);
RAWFX_SIZE_IS64(FilterBase, 56);

// Frees what a job's payload owns (never the record itself); returns true.
using JobCleanup = uint8_t (*)(REALobject instance, FilterJob* job);

// Called on the host's main thread when an asynchronous run has finished. `result` is the new
// bitmap (new-image runs) or the source (in-place runs), nil when the run failed; the
// reference is lent for the call. `outcome` is one of the CompletionOutcome values.
using CompletionMethod = void (*)(REALobject target, REALobject effect, REALobject result,
                                  int32_t outcome);
enum CompletionOutcome : int32_t { kCompleted = 0, kCancelled = 1, kFailed = 2 };

using RunRowsFn = void (*)(FilterBase* base, FilterJob* job, RowWorker worker, int32_t runMode);
using RunFilterFn = REALobject (*)(FilterBase* base, FilterJob* job, RowWorker plainWorker,
                                   RowWorker maskedWorker, RawBitmapRecord* source, REALobject mask,
                                   int32_t runMode, int32_t jobKind, int32_t resultFlag);
using RunFilterInPlaceFn = void (*)(FilterBase* base, FilterJob* job, RowWorker plainWorker,
                                    RowWorker maskedWorker, RawBitmapRecord* source,
                                    REALobject mask, int32_t runMode, int32_t jobKind);
using LookupOperationFn = HostFunction (*)(int32_t n);
using RunFilterAsyncFn = void (*)(REALobject instance, FilterBase* base, REALobject source,
                                  FilterJob* job, RowWorker plainWorker, RowWorker maskedWorker,
                                  RawBitmapRecord* sourceRecord, REALobject mask, int32_t runMode,
                                  int32_t jobKind, int32_t resultFlag, REALobject completeTarget,
                                  void* completeMethod, JobCleanup cleanup);
using RunFilterInPlaceAsyncFn = void (*)(REALobject instance, FilterBase* base, REALobject source,
                                         FilterJob* job, RowWorker plainWorker,
                                         RowWorker maskedWorker, RawBitmapRecord* sourceRecord,
                                         REALobject mask, int32_t runMode, int32_t jobKind,
                                         REALobject completeTarget, void* completeMethod,
                                         JobCleanup cleanup);

// The four functions that LookupOperation(1..4) returns.
using TableApplyFn = REALobject (*)(FilterBase* base, REALobject source, REALobject mask,
                                    FilterJob* job, int32_t jobKind, int32_t resultFlag);
using TableApplyInPlaceFn = void (*)(FilterBase* base, REALobject source, REALobject mask,
                                     FilterJob* job, int32_t jobKind);
using TableApplyAsyncFn = void (*)(REALobject instance, FilterBase* base, REALobject source,
                                   REALobject mask, FilterJob* job, int32_t jobKind,
                                   int32_t resultFlag, REALobject completeTarget,
                                   void* completeMethod, JobCleanup cleanup);
using TableApplyInPlaceAsyncFn = void (*)(REALobject instance, FilterBase* base, REALobject source,
                                          REALobject mask, FilterJob* job, int32_t jobKind,
                                          REALobject completeTarget, void* completeMethod,
                                          JobCleanup cleanup);

enum LookupOperationNumber : int32_t {
  kTableApply = 1,
  kTableApplyInPlace = 2,
  kTableApplyAsync = 3,
  kTableApplyInPlaceAsync = 4,
};

struct FilterEngine {
  RunRowsFn RunRows;                              // slot 0
  HostFunction slot1;                             // the companion's
  RunFilterFn RunFilter;                          // slot 2
  RunFilterInPlaceFn RunFilterInPlace;            // slot 3
  LookupOperationFn LookupOperation;              // slot 4
  RunFilterAsyncFn RunFilterAsync;                // slot 5
  RunFilterInPlaceAsyncFn RunFilterInPlaceAsync;  // slot 6
};
RAWFX_SIZE_IS(FilterEngine, 28);
RAWFX_WORDS_IS(FilterEngine, 7);
RAWFX_WORD_AT(FilterEngine, LookupOperation, 4);
RAWFX_WORD_AT(FilterEngine, RunFilterInPlaceAsync, 6);

}  // namespace rawfx
