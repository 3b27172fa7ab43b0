// `rawfx demo [OUTDIR]`: every registered effect, with representative parameters, on the
// shipped sample at 8 and 16 bits, plus a gallery page and a contact sheet.
#pragma once

#include <span>
#include <string>

namespace rawcli {

int RunDemo(std::span<const std::string> args);

// The shipped sample of that name (e.g. "sample-rgba8.png"): in the samples folder that the
// build copies next to the binary, else in the source tree two levels up. Empty if neither.
std::string FindShippedSample(const std::string& name);

}  // namespace rawcli
