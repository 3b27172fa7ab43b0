// An engine table that counts an effect's engine calls (and keeps what the last RunRows was
// handed) and passes every call on to the companion's engine. Installed on one instance, it
// shows that a refused operation makes no engine call.
#pragma once

#include "companion/companion.h"
#include "framework/filter_engine.h"

namespace rawfx_test {

// Everything is static because the engine table holds plain function pointers with no room for
// context. All instances it is installed on therefore share one count and one record of the last
// run.
struct CountingEngine {
  using REALobject = rawfx::REALobject;

  static inline int calls = 0;
  static inline rawfx::FilterEngine table{};
  // Copies the header only, not a payload that follows it in an effect's job. Its pointers still
  // refer to the caller's data and may dangle after the call.
  static inline rawfx::FilterJob lastRowsJob{};
  // A copy by value, so a test can read the destination record after the effect has let go of it.
  static inline rawfx::RawBitmapRecord lastRowsDestination{};
  static inline int32_t lastRunMode = 0;

  static void RunRows(rawfx::FilterBase* base, rawfx::FilterJob* job, rawfx::RowWorker worker,
                      int32_t runMode) {
    ++calls;
    // Taken before the call is passed on, so it shows what the effect handed over, not what the
    // engine made of it.
    lastRowsJob = *job;
    // Without a destination record, the one from an earlier run stays in place.
    if (job->dstBitmap != nullptr) lastRowsDestination = *job->dstBitmap;
    lastRunMode = runMode;
    // Has to ask the companion for its table: calling through the installed one would lead back
    // here without end.
    rawcompanion::Engine().RunRows(base, job, worker, runMode);
  }
  static REALobject RunFilter(rawfx::FilterBase* base, rawfx::FilterJob* job, rawfx::RowWorker a,
                              rawfx::RowWorker b, rawfx::RawBitmapRecord* source, REALobject mask,
                              int32_t runMode, int32_t jobKind, int32_t resultFlag) {
    ++calls;
    return rawcompanion::Engine().RunFilter(base, job, a, b, source, mask, runMode, jobKind,
                                            resultFlag);
  }
  static void RunFilterInPlace(rawfx::FilterBase* base, rawfx::FilterJob* job, rawfx::RowWorker a,
                               rawfx::RowWorker b, rawfx::RawBitmapRecord* source, REALobject mask,
                               int32_t runMode, int32_t jobKind) {
    ++calls;
    rawcompanion::Engine().RunFilterInPlace(base, job, a, b, source, mask, runMode, jobKind);
  }
  static void RunFilterAsync(REALobject instance, rawfx::FilterBase* base, REALobject source,
                             rawfx::FilterJob* job, rawfx::RowWorker a, rawfx::RowWorker b,
                             rawfx::RawBitmapRecord* record, REALobject mask, int32_t runMode,
                             int32_t jobKind, int32_t resultFlag, REALobject target, void* method,
                             rawfx::JobCleanup cleanup) {
    // Counts the request when it is made, not its completion.
    ++calls;
    rawcompanion::Engine().RunFilterAsync(instance, base, source, job, a, b, record, mask, runMode,
                                          jobKind, resultFlag, target, method, cleanup);
  }
  static void RunFilterInPlaceAsync(REALobject instance, rawfx::FilterBase* base, REALobject source,
                                    rawfx::FilterJob* job, rawfx::RowWorker a, rawfx::RowWorker b,
                                    rawfx::RawBitmapRecord* record, REALobject mask,
                                    int32_t runMode, int32_t jobKind, REALobject target,
                                    void* method, rawfx::JobCleanup cleanup) {
    ++calls;
    rawcompanion::Engine().RunFilterInPlaceAsync(instance, base, source, job, a, b, record, mask,
                                                 runMode, jobKind, target, method, cleanup);
  }
  static void Install(rawfx::FilterBase& base) {
    // The copy comes first, so an entry not replaced below goes straight to the companion; copying
    // later would undo the replacements.
    table = rawcompanion::Engine();
    table.RunRows = &RunRows;
    table.RunFilter = &RunFilter;
    table.RunFilterInPlace = &RunFilterInPlace;
    table.RunFilterAsync = &RunFilterAsync;
    table.RunFilterInPlaceAsync = &RunFilterInPlaceAsync;
    // Only the count starts over; the last run's fields keep their values.
    calls = 0;
    base.engine = &table;
  }
};

}  // namespace rawfx_test
