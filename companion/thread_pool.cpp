#include "companion/thread_pool.h"

#include <algorithm>
#include <chrono>

#include "companion/companion.h"
#include "companion/usable_cpus.h"
#include "framework/cpu_features.h"
#include "framework/row_worker.h"

namespace rawcompanion {
namespace {

// 0 on every thread but the pool's own, which number themselves 1 to ThreadCount().
thread_local int tPoolThread = 0;

// Spins for up to kSpinBeforeSleep until ready() holds; false when it never did, and the
// caller goes to sleep.
template <class Ready>
bool SpinFor(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  do {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      rawfx::SpinPause();
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() { StopAndJoin(); }

int ThreadPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (configured_ > 0) return configured_;
  // Asked of the system once: every run asks for the count, and the files behind it are not
  // worth reading per run. A mask or quota changed later is seen by the next process.
  static const int usable = UsableCpus();
  return usable;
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
    counts_.fetch_add(copies, std::memory_order_relaxed);
    sleeping = sleeping_;
  }
  // Outside the lock, so that a woken thread does not wait at once for the lock still held
  // here. Spinning threads take counts without being woken; a thread that goes to sleep
  // meanwhile looks for a count under the lock first and finds one.
  if (sleeping == 0) return;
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

bool ThreadPool::TakeCount() {
  int seen = counts_.load(std::memory_order_relaxed);
  while (seen > 0) {
    if (counts_.compare_exchange_weak(seen, seen - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void ThreadPool::WaitForCount() {
  if (SpinFor([this] { return TakeCount(); })) return;
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleeping_;
  wake_.wait(lock, [this] { return TakeCount(); });
  --sleeping_;
}

void ThreadPool::Work() {
  for (;;) {
    WaitForCount();
    std::shared_ptr<const Task> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A count with nothing queued is one of StopAndJoin's: every copy before it is taken.
      if (queue_.empty()) return;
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
    threads.swap(threads_);
    // One count more per thread than there are copies queued: each thread takes copies until
    // it takes a count and finds the queue empty, so the queue drains before the last one
    // ends.
    counts_.fetch_add(static_cast<int>(threads.size()), std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

int32_t RangeCountFor(int32_t height, int threads) {
  if (height <= 0) return 0;
  if (threads <= 1) return 1;
  const int64_t wanted = int64_t{threads} * 8;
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
  // The caller's own ranges usually end within microseconds of the helpers' last one.
  void Wait() {
    const auto finished = [this] { return finished_.load(std::memory_order_acquire); };
    if (SpinFor(finished)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCv_.wait(lock, finished);
  }

 private:
  // The thread that runs this holds the run (its task or the caller's pointer), so the caller
  // may see finished_ and return at any point after the store.
  void Finished() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.store(true, std::memory_order_release);
    }
    finishedCv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable finishedCv_;
  std::atomic<bool> finished_{false};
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
