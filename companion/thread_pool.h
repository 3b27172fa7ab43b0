// The engine's persistent worker threads and the running of one job's row ranges on them.
#pragma once

#include <atomic>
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
  // Lets the queued tasks finish, joins the threads and keeps `threads` (0: one per hardware
  // thread) for the next start.
  void SetThreadCount(int threads);
  int ThreadCount() const;

 private:
  void Work();
  void StopAndJoin();

  struct Queued {
    std::shared_ptr<const Task> task;  // shared by its copies: taking one allocates nothing
    int copies;
  };

  std::mutex resizeMutex_;  // orders Submit against a resize
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::vector<std::thread> threads_;
  int configured_ = 0;
  int sleeping_ = 0;  // threads waiting on wake_
  bool stopping_ = false;
};

// Ranges for `height` rows on `threads` threads: a few per thread so that rows of unequal cost
// still spread evenly, never more than there are rows.
int32_t RangeCountFor(int32_t height, int threads);

// `count` consecutive ranges covering rows 0 to height - 1 exactly once, sizes differing by at
// most one row, each at least one row (count is lowered to height).
std::vector<rawfx::RowRange> SplitRows(rawfx::FilterJob* job, int32_t height, int32_t count);

// One job's ranges. Whoever takes part (pool threads, and the caller of a synchronous run)
// takes the next range until none is left; a range not yet started when the job is cancelled
// is marked finished without running. The thread that finishes the last range calls Finished.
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
  rawfx::RowWorker worker_;
  std::vector<rawfx::RowRange> ranges_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
};

// Runs `worker` over every row of the job (height rows) and returns when all are done. The
// calling thread is one of the pool's ThreadCount() threads.
void RunRangesNow(rawfx::FilterJob* job, rawfx::RowWorker worker);

}  // namespace rawcompanion
