/*
 * Converts a density both ways: pHYs' whole pixels per metre into a per-inch or per-centimetre
 * figure, and that figure back.
 */
#include "cli/resolution_units.h"

#include <cmath>

namespace rawcli {
namespace {

bool IsWhole(double value, double slack) { return std::fabs(value - std::round(value)) <= slack; }

}  // namespace

StatedResolution StateResolution(const PngMetadata::Resolution& r) {
  // Half a pixel per metre, the rounding pHYs made, in dots per inch.
  constexpr double kInchSlack = 0.5 * kMillimetresPerInch / 1000 + 1e-9;
  const double xInch = r.x * kMillimetresPerInch / 1000, yInch = r.y * kMillimetresPerInch / 1000;
  // Inches are tried first, so 5000 px/m, whole in both units, becomes 127 dpi and not 50 px/cm.
  // Both axes must fit, since they share one unit.
  if (IsWhole(xInch, kInchSlack) && IsWhole(yInch, kInchSlack)) {
    return {std::round(xInch), std::round(yInch), ResolutionUnit::kInch};
  }
  if (r.x % 100 == 0 && r.y % 100 == 0) {
    return {r.x / 100.0, r.y / 100.0, ResolutionUnit::kCentimetre};
  }
  // Left unrounded so that PerMetre gets back to the start: 1001 px/m gives 25.4254 dpi, then 1001
  // again.
  return {xInch, yInch, ResolutionUnit::kInch};
}

PngMetadata::Resolution PerMetre(const StatedResolution& stated) {
  const double perMetre = stated.unit == ResolutionUnit::kInch ? 1000 / kMillimetresPerInch : 100.0;
  return {static_cast<uint32_t>(std::lround(stated.x * perMetre)),
          static_cast<uint32_t>(std::lround(stated.y * perMetre)), kPhysPerMetre};
}

}  // namespace rawcli
