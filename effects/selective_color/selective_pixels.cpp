/*
 * Turns one source pixel into grey or sepia, at 8 or 16 bits per channel, and supplies the byte
 * offsets of its channels. A background function asks for the job's layout, reads red, green and
 * blue, computes the new colour and writes it at the destination offsets. The vector plan and its
 * 8-bit sepia table reuse this layout and channel arithmetic, so a change here must be matched in
 * the vector code.
 */
#include "effects/selective_color/selective_pixels.h"

namespace rawfx {
namespace {

template <class Sample>
struct Rgb {
  int32_t red, green, blue;
};

template <class Sample>
Rgb<Sample> ReadRgb(const uint8_t* pixel, const ChannelOffsets& at) {
  return {LoadSample<Sample>(pixel + at.red), LoadSample<Sample>(pixel + at.green),
          LoadSample<Sample>(pixel + at.blue)};
}

// Every channel is read before the first one is written, so a pixel coloured in place (the
// source is the destination) reads what Apply reads.
template <class Sample>
void WriteRgb(uint8_t* pixel, const ChannelOffsets& at, int32_t red, int32_t green, int32_t blue) {
  StoreSample<Sample>(pixel + at.red, static_cast<Sample>(red));
  StoreSample<Sample>(pixel + at.green, static_cast<Sample>(green));
  StoreSample<Sample>(pixel + at.blue, static_cast<Sample>(blue));
}

template <class Sample>
void GreyPixel(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  const PixelLayout layout = LayoutOf<Sample>(*job);
  const Rgb<Sample> c = ReadRgb<Sample>(source, layout.src);
  // The cast keeps the low bits of the sample width; red 100, green 50, blue 200 sum to 81.5 and
  // give 81.
  const int32_t g = static_cast<Sample>(GreyValue(c.red, c.green, c.blue));
  WriteRgb<Sample>(destination, layout.dst, g, g, g);
}

// I = S and Q = 0 in the inverse YIQ transform.
constexpr double kSepiaRed = 0.956, kSepiaGreen = 0.272, kSepiaBlue = 1.105;

template <class Sample>
void SepiaPixel(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  const PixelLayout layout = LayoutOf<Sample>(*job);
  const Rgb<Sample> c = ReadRgb<Sample>(source, layout.src);
  const int32_t y = static_cast<Sample>(SepiaLuma(c.red, c.green, c.blue));
  // Held in double so the offsets equal those the vector plan derives from the same strength. With
  // luma 100 and strength 20 the pixel becomes 119, 94, 77.
  const double s = PayloadOf(*job).sepiaStrength;
  const float max = static_cast<float>(SampleTraits<Sample>::kMax);
  WriteRgb<Sample>(destination, layout.dst, SepiaChannel(y, kSepiaRed * s, max),
                   SepiaChannel(y, -(kSepiaGreen * s), max),
                   SepiaChannel(y, -(kSepiaBlue * s), max));
}

}  // namespace

PixelLayout LayoutOf8(const FilterJob& job) {
  const RawBitmapRecord& s = *job.srcBitmap;
  const RawBitmapRecord& d = *job.dstBitmap;
  return {{s.redIndex, s.greenIndex, s.blueIndex, s.alphaIndex},
          {d.redIndex, d.greenIndex, d.blueIndex, d.alphaIndex},
          s.hasAlpha != 0};
}

PixelLayout LayoutOf16(const FilterJob& job) {
  const SelectiveColorPayload& p = PayloadOf(job);
  const RawBitmapRecord& s = *job.srcBitmap;
  // Doubling turns channel units into byte offsets. Halving the alpha index first drops an odd
  // bit, so 6 and 7 both give 6.
  const ChannelOffsets at{p.redChannel * 2, p.greenChannel * 2, p.blueChannel * 2,
                          (s.alphaIndex >> 1) * 2};
  return {at, at, s.hasAlpha != 0};
}

int32_t GreyValue(int32_t red, int32_t green, int32_t blue) {
  // Red and green are added before blue; regrouping can change the last bit and so the truncated
  // result.
  const double sum = 0.3 * red + 0.59 * green;
  return static_cast<int32_t>(sum + 0.11 * blue);
}

int32_t SepiaLuma(int32_t red, int32_t green, int32_t blue) {
  const double sum = 0.587 * green + 0.299 * red;
  return static_cast<int32_t>(sum + 0.114 * blue);
}

int32_t SepiaChannel(int32_t luma, double offset, float max) {
  float v = static_cast<float>(luma + offset);
  // Clamping comes before the conversion, so each result fits its sample and the table's packed
  // bytes cannot overlap.
  if (v < 0.0f) v = 0.0f;
  if (v > max) v = max;
  return static_cast<int32_t>(v);
}

// The vector plan recognises grey and sepia by comparing the job's pointer with these functions'
// addresses; any other function takes the per-pixel path.
void GreyPixel8(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  GreyPixel<uint8_t>(job, source, destination);
}
void GreyPixel16(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  GreyPixel<uint16_t>(job, source, destination);
}
void SepiaPixel8(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  SepiaPixel<uint8_t>(job, source, destination);
}
void SepiaPixel16(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
  SepiaPixel<uint16_t>(job, source, destination);
}

}  // namespace rawfx
