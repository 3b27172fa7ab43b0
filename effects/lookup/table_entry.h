// The one conversion from a computed curve value to a table entry.
#pragma once

#include <cstdint>

namespace rawfx {

// Truncates toward zero and limits the result to 0..fullScale. Converting a value outside the
// integer's range (NaN, an infinity, a huge quotient) to an integer is undefined behaviour, so
// the limits are applied to the real value first: NaN and everything at or below 0 give 0,
// everything at or above full scale (+infinity included) gives full scale. Within the range the
// result is the plain truncation, the entry the curve prescribes.
template <class Entry, class Real>
constexpr Entry TableEntry(Real value, Entry fullScale) {
  if (!(value > Real{0})) return Entry{0};
  if (value >= static_cast<Real>(fullScale)) return fullScale;
  return static_cast<Entry>(value);
}

}  // namespace rawfx
