// The main-thread event queue: completions posted from worker threads run only when the main
// thread asks for them, as in an application's event loop.
#include <algorithm>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {
namespace {

// RunUntil also looks at its condition between events, for conditions that a worker makes
// true without posting anything.
constexpr std::chrono::milliseconds kPollInterval{2};

}  // namespace

bool Host::OnMainThread() const { return std::this_thread::get_id() == state_->mainThread; }

void Host::Post(std::function<void()> event) {
  if (!event) throw HostError("Post: empty event");
  // Notified under the lock: once the main thread has run the event it may destroy the host,
  // and with it this condition variable, so the poster must be done with it by then.
  std::lock_guard<std::mutex> lock(state_->eventMutex);
  state_->events.push_back(std::move(event));
  state_->eventReady.notify_all();
}

// Runs the events pending at the call; those they post wait for the next call, so an event
// that posts itself again cannot starve the caller.
size_t Host::RunPending() {
  if (!OnMainThread()) throw HostError("RunPending: events run only on the main thread");
  size_t pending = 0;
  {
    std::lock_guard<std::mutex> lock(state_->eventMutex);
    pending = state_->events.size();
  }
  size_t ran = 0;
  for (; ran < pending; ++ran) {
    std::function<void()> event;
    {
      std::lock_guard<std::mutex> lock(state_->eventMutex);
      if (state_->events.empty()) break;
      event = std::move(state_->events.front());
      state_->events.pop_front();
    }
    event();
  }
  return ran;
}

bool Host::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (!OnMainThread()) throw HostError("RunUntil: events run only on the main thread");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (RunPending() > 0) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(state_->eventMutex);
    state_->eventReady.wait_until(lock, std::min(deadline, now + kPollInterval),
                                  [this] { return !state_->events.empty(); });
  }
}

}  // namespace rawhost
