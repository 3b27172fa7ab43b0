// The general help text, the version line, the one-line description every copy shares (the
// help, the man page's NAME line and the package's summary come from RAWFX_SUMMARY in
// cli/CMakeLists.txt), and the two listing commands: `formats` (the file types) and `layouts`
// (the companion's bitmap layouts, for --layout).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace rawcli {

std::string GeneralHelp();
std::string VersionText();
std::string_view Summary();  // "image effects on PNG, JPEG, TIFF and WebP files ..."

int RunFileFormats(std::span<const std::string> args);
std::span<const OptionInfo> FileFormatsOptions();
int RunLayouts(std::span<const std::string> args);
std::span<const OptionInfo> LayoutsOptions();

}  // namespace rawcli
