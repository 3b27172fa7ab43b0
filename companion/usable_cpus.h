// How many processors this process may actually use: the default size of the engine's pool
// and of the tool's encoder threads. std::thread::hardware_concurrency() counts the machine's
// processors, so under `taskset -c 0-3` or in a container given two processors it still
// answers with all of them, and the surplus threads only wait for each other's time slices.
#pragma once

#include <optional>
#include <string_view>

namespace rawcompanion {

// The processors of the affinity mask, lowered to the cgroup v2 CPU quota of the process's
// cgroup and of every cgroup above it (rounded up: 1.5 processors' worth of time keeps two
// threads busy part of the time). At least 1. Read from the system on every call.
int UsableCpus();

// The whole processors a cgroup v2 `cpu.max` line allows ("QUOTA PERIOD", quota rounded up
// to whole periods); nothing for "max PERIOD" (no limit) and for anything it cannot read.
std::optional<int> CpuQuotaLimit(std::string_view cpuMax);

}  // namespace rawcompanion
