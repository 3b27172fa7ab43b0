// The subcommands that describe rather than change: `info` (a PNG file), `classes` (what the
// plugin registered, as the host sees it) and `formats` (the companion's bitmap layouts).
#pragma once

#include <span>
#include <string>

#include "cli/options.h"

namespace rawcli {

int RunInfo(std::span<const std::string> args);
std::span<const OptionInfo> InfoOptions();
int RunClasses(std::span<const std::string> args);
std::span<const OptionInfo> ClassesOptions();

// The companion's RawBitmapFormat table as text.
std::string FormatTableText();

}  // namespace rawcli
