// `rawfx demo [OUTDIR]`: every registered effect, with representative parameters, on the
// shipped sample at 8 and 16 bits, plus a gallery page and a contact sheet.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/options.h"

namespace rawcli {

int RunDemo(std::span<const std::string> args);
std::span<const OptionInfo> DemoOptions();

// The shipped sample of that name (e.g. "sample-rgba8.png"): in the samples folder that the
// build copies next to the binary, else in the source tree two levels up, else in an
// installed tree's share/rawfx/samples. Empty if none.
std::string FindShippedSample(const std::string& name);

// The lines the contact sheet draws under each thumbnail, the originals' first (whose second
// line names `origin`, where the originals came from), then every run's, whether or not the
// plugin registered its class.
std::vector<std::vector<std::string>> ContactSheetCaptions(const std::string& origin);

}  // namespace rawcli
