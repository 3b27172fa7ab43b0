// --threads, the engine's thread count, as every command that runs effects declares and reads
// it: one row for the help, the man page and the completion, one parser for the refusal.
#pragma once

#include <string>

#include "cli/options.h"

namespace rawcli {

// More threads than this only queue on each other; the bound keeps a slip such as 100000
// from asking the pool for that many stacks.
constexpr int kMaxThreads = 1024;

inline constexpr OptionInfo kThreadsOption = {
    "--threads", "N",
    "engine threads (default: one per processor this process may use, after its CPU affinity, such "
    "as taskset, and its container's CPU quota)"};

// The value of --threads into `threads` (left as it is when the option is absent); false with
// `error` set for anything but a whole number from 1 to kMaxThreads.
bool ParseThreadsOption(const ParsedArgs& parsed, int* threads, std::string* error);

}  // namespace rawcli
