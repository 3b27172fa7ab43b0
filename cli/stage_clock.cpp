/*
 * Keeps one terminal line up to date from a background thread while a stage runs. Begin and End
 * set the stage under mutex_, and Tick, holding the same lock, decides at each wake-up whether to
 * draw, so one thread serves successive stages until the destructor joins it.
 */
#include "cli/stage_clock.h"

#include <unistd.h>

#include <system_error>

namespace rawcli {
namespace {

constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(250);

}  // namespace

StageClock::StageClock(std::FILE* stream) : stream_(stream) {
  if (isatty(fileno(stream)) == 0) return;
  try {
    // Started in the body because ticker_ is declared before the flags and line_, which Tick reads
    // and which are initialized by now.
    ticker_ = std::thread([this] { Tick(); });
  } catch (const std::system_error&) {
    // No thread, no clock: the run itself is unaffected.
  }
}

StageClock::~StageClock() {
  End();
  {
    // Without the lock, Tick could test stopping_, miss the notification and sleep for another
    // kRefresh.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void StageClock::Begin(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_ = line;
  start_ = std::chrono::steady_clock::now();
  active_ = true;
}

void StageClock::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  if (shown_) {
    std::fprintf(stream_, "\r\x1b[K");
    std::fflush(stream_);
    shown_ = false;
  }
}

void StageClock::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kRefresh);
    if (stopping_ || !active_) continue;
    const auto age = std::chrono::steady_clock::now() - start_;
    if (age < kQuietFor) continue;
    std::fprintf(stream_, "\r%s, %.1f s\x1b[K", line_.c_str(),
                 std::chrono::duration<double>(age).count());
    std::fflush(stream_);
    shown_ = true;
  }
}

}  // namespace rawcli
