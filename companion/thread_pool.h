// The engine's persistent worker threads and the running of one job's row ranges on them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/filter_job.h"

namespace rawcompanion {

// How long an idle thread, or the caller of a synchronous run waiting for its helpers, spins
// before it sleeps. An effect's runs often follow each other within a fraction of a
// millisecond (a scan, then the tables made from it), and waking 14 sleeping threads costs
// more than a whole run of an 8-bit image on them; spinning this long costs the idle cores
// nothing any other work was waiting for.
constexpr std::chrono::microseconds kSpinBeforeSleep{200};

// Threads start on the first task and wait for more until the pool is resized or destroyed.
// The shared pool is a function-local static: it is destroyed, and its threads joined after
// they have drained the queue, when the process exits normally.
class ThreadPool {
 public:
  using Task = std::function<void()>;

  static ThreadPool& Shared();

  ThreadPool() = default;
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `copies` runs of the task (each thread that takes one runs it once), under one lock
  // and with one wake-up call for the sleeping threads it needs.
  void Submit(Task task, int copies = 1);
  // Lets the queued tasks finish, joins the threads and keeps `threads` (0: one per processor the
  // process may use, UsableCpus) for the next start.
  void SetThreadCount(int threads);
  int ThreadCount() const;

 private:
  void Work();
  bool TakeCount();
  void WaitForCount();
  void StopAndJoin();

  struct Queued {
    std::shared_ptr<const Task> task;  // shared by its copies: taking one allocates nothing
    int copies;
  };

  std::mutex resizeMutex_;  // orders Submit against a resize
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // One count a queued copy not yet taken, and one a thread told to stop. Spinning threads take
  // them without the lock; sleeping ones are woken for them.
  std::atomic<int> counts_{0};
  std::deque<Queued> queue_;
  std::vector<std::thread> threads_;
  int configured_ = 0;
  int sleeping_ = 0;  // threads waiting on wake_
};

// Ranges for `height` rows on `threads` threads: eight per thread so that rows of unequal cost,
// and threads of unequal speed, still finish together, never more than there are rows.
int32_t RangeCountFor(int32_t height, int threads);

// `count` consecutive ranges covering rows 0 to height - 1 exactly once, sizes differing by at
// most one row, each at least one row (count is lowered to height).
std::vector<rawfx::RowRange> SplitRows(rawfx::FilterJob* job, int32_t height, int32_t count);

// One job's ranges. Whoever takes part (pool threads, and the caller of a synchronous run)
// first runs its own ranges, then takes any range nobody has started until none is left; a
// range not yet started when the job is cancelled is marked finished without running. The
// thread that finishes the last range calls Finished.
//
// Own ranges: with T slots (the pool's thread count), slot s owns ranges s, s + T, s + 2T, ...
// The caller of a synchronous run has slot 0 and pool thread k (1 to T) slot k % T, so the same
// thread takes the same rows in every run of the same height. An effect that reads the image in
// one run and rewrites it in the next (a histogram, then its tables) then finds most of its
// rows in its own core's caches; a row last read on another core (or core complex) has to be
// fetched and invalidated there before it can be written, which made the second run of such a
// pair take nearly twice as long as the same run after itself. Taking over the ranges of a
// thread that has not started (or shares a slot) keeps every run complete and balanced; it
// takes from the end, where their owner would come last.
class RangeRun : public std::enable_shared_from_this<RangeRun> {
 public:
  RangeRun(rawfx::FilterJob* job, rawfx::RowWorker worker, int32_t rangeCount);
  virtual ~RangeRun() = default;
  RangeRun(const RangeRun&) = delete;
  RangeRun& operator=(const RangeRun&) = delete;

  void Launch(int helpers);  // `helpers` pool tasks that each Help()
  void Help();
  size_t RangeCount() const { return ranges_.size(); }

 protected:
  virtual void Finished() = 0;

  rawfx::FilterJob* job_;

 private:
  bool Take(size_t i);
  void RunRange(size_t i);

  rawfx::RowWorker worker_;
  std::vector<rawfx::RowRange> ranges_;
  std::unique_ptr<std::atomic<bool>[]> taken_;  // one flag a range: it runs once
  size_t slots_;
  std::atomic<size_t> done_{0};
};

// Runs `worker` over every row of the job (height rows) and returns when all are done. The
// calling thread is one of the pool's ThreadCount() threads.
void RunRangesNow(rawfx::FilterJob* job, rawfx::RowWorker worker);

}  // namespace rawcompanion
