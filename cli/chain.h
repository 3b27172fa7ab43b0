// `rawfx chain`: several effects in one run, each step's result the next one's source, held
// in memory; each step is created and called through the host like a single effect command.
#pragma once

#include <span>
#include <string>

#include "cli/options.h"

namespace rawcli {

int RunChain(std::span<const std::string> args);

// The chain's own options (those before the files), for the generated references.
std::span<const OptionInfo> ChainOptions();

}  // namespace rawcli
