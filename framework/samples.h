// Channel values of both depths, and the one way they are read and written.
#pragma once

#include <cstdint>
#include <cstring>

namespace rawfx {

// Samples are read and written through memcpy, because the
// rows of a 16-bit bitmap need not be aligned to two bytes.
template <class Sample>
struct SampleTraits;
template <>
struct SampleTraits<uint8_t> {
  static constexpr uint32_t kMax = 255;
  static constexpr int32_t kShift = 8;
};
template <>
struct SampleTraits<uint16_t> {
  static constexpr uint32_t kMax = 65535;
  static constexpr int32_t kShift = 16;
};

template <class Sample>
inline Sample LoadSample(const uint8_t* p) {
  Sample v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class Sample>
inline void StoreSample(uint8_t* p, Sample v) {
  std::memcpy(p, &v, sizeof v);
}
inline uint16_t Load16(const uint8_t* p) { return LoadSample<uint16_t>(p); }
inline void Store16(uint8_t* p, uint16_t v) { StoreSample<uint16_t>(p, v); }

}  // namespace rawfx
