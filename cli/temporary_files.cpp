#include "cli/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace rawcli {
namespace {

// An entry is claimed while its file is being opened, and listed once the file is ours. Only a
// listed entry is removed: a claimed one may name a file that turns out to be someone else's
// (the exclusive open failed) or that does not exist yet.
enum SlotState : int { kFree, kClaimed, kListed };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[kTemporaryNameMax + 1] = {};
};
// A handler may only touch atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free);

Slot g_slots[kTemporarySlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// Only async-signal-safe calls: atomic loads, nanosleep, unlinkat, sigaction, raise.
extern "C" void RemoveTemporariesAndEnd(int signal) {
  for (Slot& slot : g_slots) {
    int state = slot.state.load(std::memory_order_acquire);
    // A thread opening its file has the signals blocked, so it is not this one: it finishes
    // the open in a moment, and waiting for it (two seconds at most) removes that file too.
    for (int wait = 0; state == kClaimed && wait < 2000; ++wait) {
      const timespec millisecond = {0, 1000000};
      nanosleep(&millisecond, nullptr);
      state = slot.state.load(std::memory_order_acquire);
    }
    if (state == kListed) unlinkat(slot.folder, slot.name, 0);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, the signal arrives as it returns, now with its default
  // action: the process ends as killed by it, as a shell or a build tool expects.
  raise(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  action.sa_mask = EndingSignals();
  for (int s : kEndingSignals) {
    struct sigaction previous {};
    if (sigaction(s, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

int TemporaryFile::Create(int folder, const char* name, unsigned mode) {
  Release();
  const size_t length = std::strlen(name);
  if (length > kTemporaryNameMax) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const sigset_t ending = EndingSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  int fd = -1;
  int number = EMFILE;
  for (int i = 0; i < kTemporarySlots; ++i) {
    Slot& slot = g_slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
      continue;
    }
    slot.folder = folder;
    std::memcpy(slot.name, name, length + 1);
    fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    number = errno;
    slot.state.store(fd >= 0 ? kListed : kFree, std::memory_order_release);
    if (fd >= 0) slot_ = i;
    break;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = number;
  return fd;
}

void TemporaryFile::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

}  // namespace rawcli
