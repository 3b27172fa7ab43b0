// The colour, tolerance and kept-colour parsers on any text. Each either gives a value or
// says why not; a value must be one the effects can be handed.
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/color_value.h"

namespace {

template <class T>
void Check(const std::optional<T>& value, const std::string& error) {
  if (value.has_value() != error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto color = rawcli::ParseColor(text, &error);
  Check(color, error);
  if (color && !color->wide &&
      (color->red16 != color->red8 * 257 || color->alpha16 != color->alpha8 * 257)) {
    std::abort();
  }
  error.clear();
  const auto tolerance = rawcli::ParseTolerance(text, &error);
  Check(tolerance, error);
  if (tolerance && !std::isfinite(tolerance->value)) std::abort();
  error.clear();
  const auto keep = rawcli::ParseKeep(text, &error);
  Check(keep, error);
  if (keep && (!(keep->tolerance >= 0 && keep->tolerance <= 1) || !std::isfinite(keep->radius))) {
    std::abort();
  }
  return 0;
}
