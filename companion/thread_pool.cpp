#include "companion/thread_pool.h"

#include <algorithm>

#include "companion/companion.h"
#include "framework/row_worker.h"

namespace rawcompanion {
namespace {

// 0 on every thread but the pool's own, which number themselves 1 to ThreadCount().
thread_local int tPoolThread = 0;

}  // namespace

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() { StopAndJoin(); }

int ThreadPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (configured_ > 0) return configured_;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void ThreadPool::Submit(Task task, int copies) {
  if (copies <= 0) return;
  auto shared = std::make_shared<const Task>(std::move(task));
  std::lock_guard<std::mutex> resize(resizeMutex_);
  const int count = ThreadCount();
  int sleeping = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty()) {
      threads_.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this, i] {
          tPoolThread = i + 1;
          Work();
        });
      }
    }
    queue_.push_back(Queued{std::move(shared), copies});
    sleeping = sleeping_;
  }
  // Outside the lock, so that a woken thread does not wait at once for the lock still held
  // here. A thread that goes to sleep meanwhile checks the queue under the lock first and
  // finds the task.
  if (copies >= sleeping) {
    wake_.notify_all();
  } else {
    for (int i = 0; i < copies; ++i) wake_.notify_one();
  }
}

void ThreadPool::SetThreadCount(int threads) {
  std::lock_guard<std::mutex> resize(resizeMutex_);
  StopAndJoin();
  std::lock_guard<std::mutex> lock(mutex_);
  configured_ = std::max(0, threads);
}

void ThreadPool::Work() {
  for (;;) {
    std::shared_ptr<const Task> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleeping_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --sleeping_;
      if (queue_.empty()) return;  // stopping, and nothing left to drain
      Queued& front = queue_.front();
      task = front.task;
      if (--front.copies == 0) queue_.pop_front();
    }
    (*task)();
  }
}

void ThreadPool::StopAndJoin() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

int32_t RangeCountFor(int32_t height, int threads) {
  if (height <= 0) return 0;
  if (threads <= 1) return 1;
  const int64_t wanted = int64_t{threads} * 4;
  return static_cast<int32_t>(std::min<int64_t>(height, wanted));
}

std::vector<rawfx::RowRange> SplitRows(rawfx::FilterJob* job, int32_t height, int32_t count) {
  std::vector<rawfx::RowRange> ranges;
  if (height <= 0 || count <= 0) return ranges;
  count = std::min(count, height);
  const int32_t base = height / count;
  const int32_t extra = height % count;
  ranges.reserve(static_cast<size_t>(count));
  int32_t row = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t rows = base + (i < extra ? 1 : 0);
    ranges.push_back(rawfx::RowRange{row, row + rows, 0, job});
    row += rows;
  }
  return ranges;
}

RangeRun::RangeRun(rawfx::FilterJob* job, rawfx::RowWorker worker, int32_t rangeCount)
    : job_(job),
      worker_(worker),
      ranges_(SplitRows(job, job->height, rangeCount)),
      taken_(new std::atomic<bool>[ranges_.size()]()),
      slots_(static_cast<size_t>(ThreadPool::Shared().ThreadCount())) {}

void RangeRun::Launch(int helpers) {
  ThreadPool::Shared().Submit([self = shared_from_this()] { self->Help(); }, helpers);
}

void RangeRun::Help() {
  const size_t count = ranges_.size();
  for (size_t i = static_cast<size_t>(tPoolThread) % slots_; i < count; i += slots_) {
    if (Take(i)) RunRange(i);
  }
  for (size_t i = count; i-- > 0;) {
    if (Take(i)) RunRange(i);
  }
}

bool RangeRun::Take(size_t i) {
  // A relaxed load first: most flags a thread passes on its second round are already taken.
  return !taken_[i].load(std::memory_order_relaxed) &&
         !taken_[i].exchange(true, std::memory_order_relaxed);
}

void RangeRun::RunRange(size_t i) {
  rawfx::RowRange& range = ranges_[i];
  if (rawfx::IsCancelled(*job_)) {
    rawfx::MarkFinished(range);
  } else {
    worker_(&range);
  }
  // acq_rel: whoever finishes last sees every other range's rows written.
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == ranges_.size()) Finished();
}

namespace {

class SyncRun final : public RangeRun {
 public:
  using RangeRun::RangeRun;
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCv_.wait(lock, [this] { return finished_; });
  }

 private:
  void Finished() override {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable finishedCv_;
  bool finished_ = false;
};

}  // namespace

void RunRangesNow(rawfx::FilterJob* job, rawfx::RowWorker worker) {
  if (job->height <= 0) return;
  const int threads = ThreadPool::Shared().ThreadCount();
  const int32_t count = RangeCountFor(job->height, threads);
  if (count <= 1) {
    rawfx::RowRange range{0, job->height, 0, job};
    worker(&range);
    return;
  }
  auto run = std::make_shared<SyncRun>(job, worker, count);
  run->Launch(std::min<int>(threads, count) - 1);
  run->Help();
  run->Wait();
}

void SetThreadCount(int threads) { ThreadPool::Shared().SetThreadCount(threads); }
int ThreadCount() { return ThreadPool::Shared().ThreadCount(); }

}  // namespace rawcompanion
