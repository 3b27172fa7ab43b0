#include "companion/usable_cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace rawcompanion {
namespace {

// One whole number at the front of `text`, with the rest left in `text`.
std::optional<int64_t> TakeNumber(std::string_view& text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

int HardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

#if defined(__linux__)
int AffinityCpus() {
  // The mask grows with the machine: a fixed cpu_set_t holds 1024 processors only.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? count : HardwareThreads();
    if (errno != EINVAL) break;
  }
  return HardwareThreads();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// The cgroup v2 path ("0::/some/group") of this process, or nothing on a v1-only system.
std::optional<std::string> OwnCgroup() {
  std::istringstream lines(ReadFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return std::nullopt;
}

// The tightest quota on the way from the process's cgroup up to the root: a parent's limit
// holds for everything below it, and the process's own group often has no file of its own.
std::optional<int> QuotaCpus() {
  std::optional<std::string> group = OwnCgroup();
  if (!group || group->empty() || group->front() != '/') return std::nullopt;
  std::optional<int> tightest;
  std::string path = *group;
  for (;;) {
    const std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    if (std::optional<int> limit = CpuQuotaLimit(ReadFile(dir + "/cpu.max"))) {
      tightest = tightest ? std::min(*tightest, *limit) : *limit;
    }
    if (path == "/") break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return tightest;
}
#endif

}  // namespace

std::optional<int> CpuQuotaLimit(std::string_view cpuMax) {
  std::string_view text = cpuMax;
  if (text.rfind("max", 0) == 0) return std::nullopt;
  const std::optional<int64_t> quota = TakeNumber(text);
  if (!quota || text.empty() || text.front() != ' ') return std::nullopt;
  text.remove_prefix(1);
  const std::optional<int64_t> period = TakeNumber(text);
  if (!period || !(text.empty() || text == "\n")) return std::nullopt;
  if (*quota <= 0 || *period <= 0) return std::nullopt;
  const int64_t cpus = (*quota + *period - 1) / *period;
  return static_cast<int>(std::min<int64_t>(cpus, 1 << 20));
}

int UsableCpus() {
#if defined(__linux__)
  int cpus = AffinityCpus();
  if (std::optional<int> quota = QuotaCpus()) cpus = std::min(cpus, *quota);
  return std::max(1, cpus);
#else
  return HardwareThreads();
#endif
}

}  // namespace rawcompanion
