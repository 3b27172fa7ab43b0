// The subcommands that describe rather than change: `info` (a PNG file), `classes` (what the
// plugin registered, as the host sees it) and `formats` (the companion's bitmap layouts).
#pragma once

#include <span>
#include <string>

namespace rawcli {

int RunInfo(std::span<const std::string> args);
int RunClasses(std::span<const std::string> args);
int RunFormats(std::span<const std::string> args);

// The companion's RawBitmapFormat table as text.
std::string FormatTableText();

}  // namespace rawcli
