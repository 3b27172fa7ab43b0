// The default thread count follows the processors the process may use, not the machine's.
#include "companion/usable_cpus.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "companion/companion.h"

namespace companion_test {
namespace {

TEST(CpuQuotaLimit, ReadsWholeProcessorsFromCpuMax) {
  struct Case {
    std::string_view line;
    std::optional<int> cpus;
  };
  const Case cases[] = {
      {"max 100000", std::nullopt},
      {"max 100000\n", std::nullopt},
      {"200000 100000", 2},
      {"200000 100000\n", 2},
      {"150000 100000", 2},  // one and a half processors' time keeps two threads busy
      {"50000 100000", 1},
      {"100001 100000", 2},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"200000", std::nullopt},
      {"200000 ", std::nullopt},
      {"200000 100000 7", std::nullopt},
      {"-200000 100000", std::nullopt},
      {"200000 0", std::nullopt},
      {"0 100000", std::nullopt},
      {"99999999999999999999 100000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rawcompanion::CpuQuotaLimit(c.line), c.cpus) << "'" << c.line << "'";
  }
}

#if defined(__linux__)
// What a child started under taskset reports of itself; the parent reads the line.
constexpr const char* kChildVariable = "RAWFX_USABLE_CPUS_CHILD";

TEST(UsableCpus, ChildReport) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "only run as the child below";
  std::printf("usable=%d pool=%d\n", rawcompanion::UsableCpus(), rawcompanion::ThreadCount());
}

TEST(UsableCpus, TasksetTwoProcessorsGivesTwoThreads) {
  if (std::system("command -v taskset >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "taskset is not installed";
  }
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  if (!CPU_ISSET(0, &own) || !CPU_ISSET(1, &own) || rawcompanion::UsableCpus() < 2) {
    GTEST_SKIP() << "this process may not use processors 0 and 1";
  }
  // Under qemu-user (the arm64 preset) the process's executable is the emulator, though the
  // emulator shows this process its own program there: ask another process.
  char self[4096] = {};
  std::string seen;
  const std::string ask = "readlink /proc/" + std::to_string(getpid()) + "/exe";
  if (std::FILE* pipe = popen(ask.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) seen += line;
    pclose(pipe);
  }
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0 || seen != std::string(self) + "\n") {
    GTEST_SKIP() << "run under an emulator, which cannot be started again as this test";
  }
  const std::string command = std::string(kChildVariable) + "=1 taskset -c 0-1 /proc/" +
                              std::to_string(getpid()) +
                              "/exe --gtest_filter=UsableCpus.ChildReport 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ASSERT_EQ(pclose(pipe), 0) << output;
  EXPECT_NE(output.find("usable=2 pool=2\n"), std::string::npos) << output;
}

#endif

}  // namespace
}  // namespace companion_test
