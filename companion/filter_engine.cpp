// MPImageFilterRaw and its filter engine: validation, the job header, destination bitmaps,
// synchronous runs on the pool with the caller taking part, and asynchronous runs whose
// completion is delivered on the host's main thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "companion/class_records.h"
#include "companion/companion.h"
#include "companion/companion_classes.h"
#include "companion/raw_bitmap.h"
#include "companion/table_apply.h"
#include "companion/thread_pool.h"
#include "framework/filter_job.h"
#include "framework/lookup_job.h"
#include "framework/row_worker.h"

namespace rawcompanion {
namespace {

using rawfx::FilterBase;
using rawfx::FilterJob;
using rawfx::JobCleanup;
using rawfx::MaskReader;
using rawfx::RawBitmapRecord;
using rawfx::RowWorker;
using rawfx::Word;
using rawhost::Host;

class AsyncRun;

// What an instance knows of its asynchronous runs (the engineState word of FilterBase). Runs
// hold a reference on the instance, so the state outlives every run that points to it.
struct EngineState {
  std::mutex mutex;
  std::vector<AsyncRun*> running;
  AsyncRun* latest = nullptr;  // the newest run while it runs
  int32_t lastRowsDone = 0;    // of the newest finished run
  int32_t lastHeight = 0;
};

EngineState* StateOf(FilterBase* base) { return static_cast<EngineState*>(base->engineState); }

// Status codes an engine call ends with; kNoDestination has no code of its own.
constexpr int32_t kStarted = 0;
constexpr int32_t kNoDestination = -1;

int32_t CheckSource(const FilterJob* job, const RawBitmapRecord* source) {
  if (job == nullptr || source == nullptr || source->valid == 0 || source->pixels == nullptr) {
    return rawfx::StatusInvalidArgument;
  }
  // Format 21 and any other depth: no worker may read these pixels as 8 or 16 bits.
  if (source->bitsPerChannel != 8 && source->bitsPerChannel != 16) {
    return rawfx::StatusUnsupportedDepth;
  }
  return kStarted;
}

const RawBitmapRecord* BitmapRecordOf(Host& host, REALobject object) {
  if (object == nullptr || !host.IsA(object, "RawBitmap")) return nullptr;
  return static_cast<const RawBitmapRecord*>(host.DataOf(object, host.FindClass("RawBitmap")));
}

// Everything one engine call was given, in one place for the four kinds of run.
struct Request {
  FilterBase* base = nullptr;
  FilterJob* job = nullptr;
  RowWorker plainWorker = nullptr;
  RowWorker maskedWorker = nullptr;
  RawBitmapRecord* source = nullptr;
  REALobject sourceObject = nullptr;
  REALobject mask = nullptr;
  bool inPlace = false;
  bool tables = false;
  int32_t jobKind = 0;
  bool async = false;
  REALobject instance = nullptr;
  REALobject target = nullptr;
  void* completeMethod = nullptr;
  JobCleanup cleanup = nullptr;
};

class AsyncRun final : public RangeRun {
 public:
  AsyncRun(Host& host, const Request& request, REALobject destination,
           std::unique_ptr<TablePlan> plan, int32_t rangeCount)
      : RangeRun(request.job, Worker(request), rangeCount),
        host_(host),
        request_(request),
        destination_(destination),
        plan_(std::move(plan)) {}

  // The run's references, taken on the calling thread before any worker starts.
  void Hold() {
    host_.Lock(request_.instance);
    host_.Lock(request_.sourceObject);
    host_.Lock(request_.mask);
    host_.Lock(request_.target);
    EngineState* state = StateOf(request_.base);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->running.push_back(this);
    state->latest = this;
  }

  void Fail() { failed_ = true; }

  void PostCompletion() {
    host_.Post([self = shared_from_this()] { static_cast<AsyncRun&>(*self).Complete(); });
  }

  // Under the state's lock (Cancel, Progress), while the run is listed as running: the job
  // outlives the listing.
  void Cancel() { std::atomic_ref<uint8_t>(job_->cancelled).store(1, std::memory_order_relaxed); }
  double Progress() const {
    const int32_t done = std::atomic_ref<int32_t>(job_->rowsDone).load(std::memory_order_relaxed);
    return job_->height > 0 ? static_cast<double>(done) / job_->height : 0.0;
  }

 private:
  static RowWorker Worker(const Request& r) {
    return r.mask != nullptr ? r.maskedWorker : r.plainWorker;
  }

  void Finished() override { PostCompletion(); }

  // On the main thread, once every range is finished (or at once when the run failed).
  void Complete() {
    const Request& r = request_;
    int32_t outcome = rawfx::kCompleted;
    REALobject result = r.inPlace ? r.sourceObject : destination_;
    if (failed_) {
      outcome = rawfx::kFailed;
      result = nullptr;
    } else if (rawfx::IsCancelled(*job_)) {
      outcome = rawfx::kCancelled;
    }
    {
      // No longer running: Busy turns false and Cancel no longer reaches the job, which is
      // freed below.
      EngineState* state = StateOf(r.base);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->running.erase(std::remove(state->running.begin(), state->running.end(), this),
                           state->running.end());
      if (state->latest == this) {
        state->latest = nullptr;
        state->lastRowsDone = failed_ ? 0 : job_->rowsDone;
        state->lastHeight = failed_ ? 0 : job_->height;
      }
    }
    if (r.completeMethod != nullptr) {
      reinterpret_cast<rawfx::CompletionMethod>(r.completeMethod)(r.target, r.instance, result,
                                                                  outcome);
    }
    if (r.cleanup != nullptr) r.cleanup(r.instance, job_);
    std::free(job_);  // the library allocated it with calloc and handed it over
    job_ = nullptr;
    host_.Unlock(destination_);
    host_.Unlock(r.mask);
    host_.Unlock(r.sourceObject);
    host_.Unlock(r.target);
    host_.Unlock(r.instance);  // last: it may destroy the instance and its state
  }

  Host& host_;
  Request request_;
  REALobject destination_;
  std::unique_ptr<TablePlan> plan_;
  bool failed_ = false;
};

// A refused call writes its status; an asynchronous one also disposes of the job it owns.
REALobject Refuse(const Request& r, int32_t status) {
  if (r.base != nullptr) r.base->status = status;
  if (r.async && r.job != nullptr) {
    if (r.cleanup != nullptr) r.cleanup(r.instance, r.job);
    std::free(r.job);
  }
  return nullptr;
}

RowWorker WorkerOf(const Request& r) { return r.mask != nullptr ? r.maskedWorker : r.plainWorker; }

// What a run has made ready before its rows start.
struct Prepared {
  std::unique_ptr<TablePlan> plan;
  REALobject destination = nullptr;
  MaskReader* reader = nullptr;
};

// The source, and for an asynchronous run the objects it will hold until its completion.
int32_t CheckRequest(Host& host, Request& r) {
  if (r.tables) {
    r.source = const_cast<RawBitmapRecord*>(BitmapRecordOf(host, r.sourceObject));
  } else if (r.async && BitmapRecordOf(host, r.sourceObject) == nullptr) {
    r.source = nullptr;  // an asynchronous run must hold the source object
  }
  const int32_t status = CheckSource(r.job, r.source);
  // The run holds these until its completion; taking a reference on a dead object midway
  // would leave half of them held.
  if (status == kStarted && r.async &&
      (r.instance == nullptr || host.RefCount(r.instance) <= 0 || StateOf(r.base) == nullptr ||
       (r.target != nullptr && host.RefCount(r.target) <= 0))) {
    return rawfx::StatusInvalidArgument;
  }
  return status;
}

// The table operations bring no workers of their own: the companion's table rows run them.
int32_t PlanTables(Host& host, Request& r, std::unique_ptr<TablePlan>* plan) {
  r.plainWorker = &TableRows;
  r.maskedWorker = &TableRowsMasked;
  // A plan refused (fault injection) fails the run as a destination that cannot be made.
  if (!host.AllowAllocation()) return kNoDestination;
  *plan = std::make_unique<TablePlan>();
  return PrepareTablePlan(**plan, *r.job, r.jobKind, *r.source);
}

int32_t FindMaskReader(Host& host, const Request& r, MaskReader** reader) {
  if (host.IsA(r.mask, "RawBitmapMask")) {
    *reader = static_cast<MaskReader*>(host.DataOf(r.mask, host.FindClass("RawBitmapMask")));
  }
  return *reader == nullptr ? rawfx::StatusInvalidArgument : kStarted;
}

int32_t MakeDestination(Host& host, const Request& r, REALobject* destination) {
  *destination = NewResultBitmap(host, r.source->width, r.source->height, r.source->format);
  return *destination == nullptr ? kNoDestination : kStarted;
}

// kStarted, kNoDestination, or the status (> 0) the call is refused with.
int32_t Prepare(Host& host, Request& r, Prepared* p) {
  try {
    int32_t status = CheckRequest(host, r);
    if (status == kStarted && r.tables) status = PlanTables(host, r, &p->plan);
    if (status == kStarted && r.mask != nullptr) status = FindMaskReader(host, r, &p->reader);
    if (status == kStarted && WorkerOf(r) == nullptr) status = rawfx::StatusInvalidArgument;
    if (status == kStarted && !r.inPlace) status = MakeDestination(host, r, &p->destination);
    return status;
  } catch (const rawhost::HostError&) {
    return rawfx::StatusInvalidArgument;  // a dead or foreign object among the arguments
  }
}

void FillJob(Host& host, const Request& r, const Prepared& p) {
  RawBitmapRecord* target = r.inPlace ? r.source : &RecordOf(host, p.destination);
  rawfx::FillJobHeader(*r.job, r.source, target, p.reader);
  if (p.plan) AttachPlan(*r.job, p.plan.get());
}

// The rows split into ranges for the pool; a run whose destination could not be made still
// holds its references and delivers a failed completion.
void StartAsync(Host& host, const Request& r, Prepared p, int32_t status) {
  const int threads = ThreadPool::Shared().ThreadCount();
  const int32_t ranges = status == kStarted ? RangeCountFor(r.job->height, threads) : 0;
  auto run = std::make_shared<AsyncRun>(host, r, p.destination, std::move(p.plan), ranges);
  run->Hold();
  if (status == kNoDestination) {
    run->Fail();
    run->PostCompletion();
  } else {
    run->Launch(std::min<int>(threads, ranges));
  }
}

REALobject Run(Request r) {
  if (r.base == nullptr) return Refuse(r, 0);
  Host& host = Host::Current();
  Prepared prepared;
  const int32_t status = Prepare(host, r, &prepared);
  if (status > 0) return Refuse(r, status);
  if (status == kStarted) FillJob(host, r, prepared);
  if (r.async) {
    StartAsync(host, r, std::move(prepared), status);
    return nullptr;
  }
  if (status == kStarted) RunRangesNow(r.job, WorkerOf(r));
  return prepared.destination;  // nil in place, and when no destination could be made
}

// ---- FilterEngine slots -------------------------------------------------------------------

void RunRows(FilterBase* base, FilterJob* job, RowWorker worker, int32_t /*runMode*/) {
  if (base == nullptr) return;
  if (job == nullptr || worker == nullptr) {
    base->status = rawfx::StatusInvalidArgument;
    return;
  }
  const RawBitmapRecord* source = job->srcBitmap;
  if (source != nullptr && source->bitsPerChannel != 8 && source->bitsPerChannel != 16) {
    base->status = rawfx::StatusUnsupportedDepth;
    return;
  }
  RunRangesNow(job, worker);
}

// The engine's entry points differ only in which parts of a Request they give.
REALobject RunFilter(FilterBase* base, FilterJob* job, RowWorker plainWorker,
                     RowWorker maskedWorker, RawBitmapRecord* source, REALobject mask,
                     int32_t /*runMode*/, int32_t /*jobKind*/, int32_t /*resultFlag*/) {
  return Run({.base = base,
              .job = job,
              .plainWorker = plainWorker,
              .maskedWorker = maskedWorker,
              .source = source,
              .mask = mask});
}

void RunFilterInPlace(FilterBase* base, FilterJob* job, RowWorker plainWorker,
                      RowWorker maskedWorker, RawBitmapRecord* source, REALobject mask,
                      int32_t /*runMode*/, int32_t /*jobKind*/) {
  Run({.base = base,
       .job = job,
       .plainWorker = plainWorker,
       .maskedWorker = maskedWorker,
       .source = source,
       .mask = mask,
       .inPlace = true});
}

void RunFilterAsync(REALobject instance, FilterBase* base, REALobject source, FilterJob* job,
                    RowWorker plainWorker, RowWorker maskedWorker, RawBitmapRecord* sourceRecord,
                    REALobject mask, int32_t /*runMode*/, int32_t /*jobKind*/,
                    int32_t /*resultFlag*/, REALobject completeTarget, void* completeMethod,
                    JobCleanup cleanup) {
  Run({.base = base,
       .job = job,
       .plainWorker = plainWorker,
       .maskedWorker = maskedWorker,
       .source = sourceRecord,
       .sourceObject = source,
       .mask = mask,
       .async = true,
       .instance = instance,
       .target = completeTarget,
       .completeMethod = completeMethod,
       .cleanup = cleanup});
}

void RunFilterInPlaceAsync(REALobject instance, FilterBase* base, REALobject source, FilterJob* job,
                           RowWorker plainWorker, RowWorker maskedWorker,
                           RawBitmapRecord* sourceRecord, REALobject mask, int32_t /*runMode*/,
                           int32_t /*jobKind*/, REALobject completeTarget, void* completeMethod,
                           JobCleanup cleanup) {
  Run({.base = base,
       .job = job,
       .plainWorker = plainWorker,
       .maskedWorker = maskedWorker,
       .source = sourceRecord,
       .sourceObject = source,
       .mask = mask,
       .inPlace = true,
       .async = true,
       .instance = instance,
       .target = completeTarget,
       .completeMethod = completeMethod,
       .cleanup = cleanup});
}

REALobject TableApply(FilterBase* base, REALobject source, REALobject mask, FilterJob* job,
                      int32_t jobKind, int32_t /*resultFlag*/) {
  return Run({.base = base,
              .job = job,
              .sourceObject = source,
              .mask = mask,
              .tables = true,
              .jobKind = jobKind});
}

void TableApplyInPlace(FilterBase* base, REALobject source, REALobject mask, FilterJob* job,
                       int32_t jobKind) {
  Run({.base = base,
       .job = job,
       .sourceObject = source,
       .mask = mask,
       .inPlace = true,
       .tables = true,
       .jobKind = jobKind});
}

void TableApplyAsync(REALobject instance, FilterBase* base, REALobject source, REALobject mask,
                     FilterJob* job, int32_t jobKind, int32_t /*resultFlag*/,
                     REALobject completeTarget, void* completeMethod, JobCleanup cleanup) {
  Run({.base = base,
       .job = job,
       .sourceObject = source,
       .mask = mask,
       .tables = true,
       .jobKind = jobKind,
       .async = true,
       .instance = instance,
       .target = completeTarget,
       .completeMethod = completeMethod,
       .cleanup = cleanup});
}

void TableApplyInPlaceAsync(REALobject instance, FilterBase* base, REALobject source,
                            REALobject mask, FilterJob* job, int32_t jobKind,
                            REALobject completeTarget, void* completeMethod, JobCleanup cleanup) {
  Run({.base = base,
       .job = job,
       .sourceObject = source,
       .mask = mask,
       .inPlace = true,
       .tables = true,
       .jobKind = jobKind,
       .async = true,
       .instance = instance,
       .target = completeTarget,
       .completeMethod = completeMethod,
       .cleanup = cleanup});
}

rawfx::HostFunction LookupOperation(int32_t n) {
  switch (n) {
    case rawfx::kTableApply:
      return rawfx::AsHostFunction(&TableApply);
    case rawfx::kTableApplyInPlace:
      return rawfx::AsHostFunction(&TableApplyInPlace);
    case rawfx::kTableApplyAsync:
      return rawfx::AsHostFunction(&TableApplyAsync);
    case rawfx::kTableApplyInPlaceAsync:
      return rawfx::AsHostFunction(&TableApplyInPlaceAsync);
    default:
      return nullptr;
  }
}

const rawfx::FilterEngine kEngine = {
    &RunRows,
    nullptr,
    &RunFilter,
    &RunFilterInPlace,
    &LookupOperation,
    &RunFilterAsync,
    &RunFilterInPlaceAsync,
};

// Type checks of the table against the operations' documented shapes.
static_assert(std::is_same_v<decltype(&TableApply), rawfx::TableApplyFn>);
static_assert(std::is_same_v<decltype(&TableApplyInPlace), rawfx::TableApplyInPlaceFn>);
static_assert(std::is_same_v<decltype(&TableApplyAsync), rawfx::TableApplyAsyncFn>);
static_assert(std::is_same_v<decltype(&TableApplyInPlaceAsync), rawfx::TableApplyInPlaceAsyncFn>);

// ---- MPImageFilterRaw ---------------------------------------------------------------------

rawfx::ClassDeclaration gRecord;

FilterBase& DataOf(REALobject self) { return PartOf<FilterBase>(self, gRecord); }

void Construct(REALobject self) {
  FilterBase& base = DataOf(self);
  base = FilterBase{};
  base.engine = &kEngine;
  base.engineState = new EngineState;
}

void Destruct(REALobject self) {
  FilterBase& base = DataOf(self);
  delete StateOf(&base);
  base.engineState = nullptr;
}

int32_t GetStatus(REALobject self, Word) { return DataOf(self).status; }

bool GetBusy(REALobject self, Word) {
  EngineState* state = StateOf(&DataOf(self));
  std::lock_guard<std::mutex> lock(state->mutex);
  return !state->running.empty();
}

double GetProgress(REALobject self, Word) {
  EngineState* state = StateOf(&DataOf(self));
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->latest != nullptr) return state->latest->Progress();
  return state->lastHeight > 0 ? static_cast<double>(state->lastRowsDone) / state->lastHeight : 0.0;
}

void Cancel(REALobject self) {
  EngineState* state = StateOf(&DataOf(self));
  std::lock_guard<std::mutex> lock(state->mutex);
  for (AsyncRun* run : state->running) run->Cancel();
}

const rawfx::PropertyDeclaration kProperties[] = {
    ReadOnlyProperty("Status", "Integer", &GetStatus),
    ReadOnlyProperty("Busy", "Boolean", &GetBusy),
    ReadOnlyProperty("Progress", "Double", &GetProgress),
};

const rawfx::MethodDeclaration kMethods[] = {
    MethodRecord(&Cancel, kCancelDeclaration),
};

}  // namespace

rawfx::ClassDeclaration* ImageFilterDeclaration() {
  gRecord = ClassRecord("MPImageFilterRaw", nullptr, sizeof(FilterBase), &Construct, &Destruct,
                        kProperties, kMethods);
  return &gRecord;
}

const rawfx::FilterEngine& Engine() { return kEngine; }

void FillJobHeader(FilterJob& job, RawBitmapRecord* source, RawBitmapRecord* destination,
                   MaskReader* reader) {
  rawfx::FillJobHeader(job, source, destination, reader);
}

rawfx::FilterBase& FilterBaseOf(Host& host, REALobject effect) {
  return *static_cast<FilterBase*>(host.DataOf(effect, host.FindClass("MPImageFilterRaw")));
}

}  // namespace rawcompanion
