// A resolution as pHYs holds it (whole pixels per metre) and as the other formats state it, in
// dots per inch or pixels per centimetre.
#pragma once

#include "cli/png_io.h"

namespace rawcli {

constexpr double kMillimetresPerInch = 25.4;
constexpr int kPhysPerMetre = 1;  // the pHYs unit of a real resolution (0: an aspect ratio only)

enum class ResolutionUnit { kInch, kCentimetre };

struct StatedResolution {
  double x = 0, y = 0;  // in `unit`
  ResolutionUnit unit = ResolutionUnit::kInch;
};

// The unit a photographer set, recovered from pixels per metre: dots per inch when they come
// out whole within pHYs' rounding (300 dpi is 11811 px/m, 0.0006 dpi off), pixels per
// centimetre when those are whole (118 px/cm is 11800 px/m), dots per inch otherwise. The
// whole number is what goes to the file, so 300 dpi stays 300 and not 299.9994.
StatedResolution StateResolution(const PngMetadata::Resolution& r);

// Pixels per metre, rounded as pHYs stores them.
PngMetadata::Resolution PerMetre(const StatedResolution& stated);

}  // namespace rawcli
