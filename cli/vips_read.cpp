#include <algorithm>
#include <cstring>
#include <new>

#include "cli/vips_io.h"

namespace rawcli {
namespace {

// What the samples of a plain image mean: grey, RGB, or bands libvips has no name for
// (which our own files of 2 or 4 channels may read as). Anything else would be taken as RGB
// or grey and come out as nonsense with exit 0.
bool IsPlainInterpretation(VipsInterpretation kind) {
  switch (kind) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_MULTIBAND:
      return true;
    default:
      return false;
  }
}

std::string InterpretationRefusal(VipsInterpretation kind) {
  switch (kind) {
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
      return "the file holds CIELAB colours, which rawfx does not read; convert it to RGB first";
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
      return "the file holds CIE XYZ colours, which rawfx does not read; convert it to RGB first";
    case VIPS_INTERPRETATION_scRGB:
      return "the file holds linear (scRGB) light, which rawfx does not read; convert it to "
             "sRGB first";
    case VIPS_INTERPRETATION_FOURIER:
    case VIPS_INTERPRETATION_HISTOGRAM:
    case VIPS_INTERPRETATION_MATRIX:
      return std::string("the file holds a ") + vips_enum_nick(VIPS_TYPE_INTERPRETATION, kind) +
             ", not a picture";
    default:
      return std::string("the file's colours are in the ") +
             vips_enum_nick(VIPS_TYPE_INTERPRETATION, kind) +
             " space, which rawfx does not read; convert it to RGB first";
  }
}

// Pixels libvips keeps packed: Radiance's shared-exponent RGBE and packed CIELAB.
std::string CodingRefusal(VipsCoding coding) {
  switch (coding) {
    case VIPS_CODING_RAD:
      return "the file holds Radiance (RGBE) high dynamic range pixels, which rawfx does not "
             "read";
    case VIPS_CODING_LABQ:
      return "the file holds CIELAB colours, which rawfx does not read; convert it to RGB first";
    default:
      return std::string("the pixels are stored coded (") +
             vips_enum_nick(VIPS_TYPE_CODING, coding) + "), which rawfx does not read";
  }
}

// CMYK becomes sRGB as other tools do it: through the profile the file embeds, or libvips'
// own CMYK profile when it embeds none. The result carries sRGB's profile, not the CMYK one,
// so that no later step reads RGB through a CMYK profile.
bool CmykToSrgb(VipsHandle* in, ReadReport* report, std::string* reason) {
  if (!vips_icc_present()) {
    *reason = "the image is CMYK, and this libvips has no colour management to convert it";
    return false;
  }
  const bool embedded = vips_image_get_typeof(in->get(), VIPS_META_ICC_NAME) != 0;
  const int depth = vips_image_get_format(in->get()) == VIPS_FORMAT_USHORT ? 16 : 8;
  VipsImage* out = nullptr;
  if (vips_icc_transform(in->get(), &out, "srgb", "embedded", TRUE, "input_profile", "cmyk",
                         "depth", depth, nullptr) != 0) {
    *reason = "the image is CMYK and its colour profile could not convert it to sRGB (" +
              VipsReason() + ")";
    return false;
  }
  in->reset(out);
  report->notes.push_back(embedded ? "converted from CMYK to sRGB through its embedded profile"
                                   : "converted from CMYK to sRGB through a standard CMYK profile "
                                     "(the file embeds none)");
  return true;
}

// The format a libvips image came from, told by the loader it records ("jpegload_source").
FileFormat LoadedFormat(VipsImage* in) {
  const char* loader = nullptr;
  if (vips_image_get_typeof(in, "vips-loader") == 0 ||
      vips_image_get_string(in, "vips-loader", &loader) != 0 || loader == nullptr) {
    return FileFormat::kTiff;
  }
  if (std::strncmp(loader, "jpeg", 4) == 0) return FileFormat::kJpeg;
  if (std::strncmp(loader, "webp", 4) == 0) return FileFormat::kWebp;
  return FileFormat::kTiff;
}

}  // namespace

std::unique_ptr<VipsSource, Unref> VipsSourceOf(const InputFile& input) {
  return std::unique_ptr<VipsSource, Unref>(
      input.seekable() ? vips_source_new_from_descriptor(input.descriptor())
                       : vips_source_new_from_memory(input.bytes().data(), input.bytes().size()));
}

VipsHandle LoadVipsSource(VipsSource* source, FileFormat format, std::string* reason) {
  VipsImage* loaded = nullptr;
  // Each format through its own loader only (never the searching loaders, which would hand a
  // renamed SVG or PDF to whatever decoder claims it); a warning from the decoder (a truncated
  // or damaged file) fails the load rather than leaving a grey band.
  const int failed = format == FileFormat::kJpeg
                         ? vips_jpegload_source(source, &loaded, "access", VIPS_ACCESS_SEQUENTIAL,
                                                "fail_on", VIPS_FAIL_ON_WARNING, nullptr)
                         : vips_tiffload_source(source, &loaded, "access", VIPS_ACCESS_SEQUENTIAL,
                                                "fail_on", VIPS_FAIL_ON_WARNING, nullptr);
  if (failed != 0) {
    *reason = VipsReadReason(format);
    return nullptr;
  }
  return VipsHandle(loaded);
}

bool ReadVipsSource(VipsSource* source, FileFormat format, Image* image, PngMetadata* metadata,
                    ReadReport* report, std::string* reason) {
  report->format = format;
  report->lossless = format != FileFormat::kJpeg;
  VipsHandle in = LoadVipsSource(source, format, reason);
  if (!in) return false;
  if (const int pages = vips_image_get_n_pages(in.get()); pages > 1) {
    report->notes.push_back("only the first of " + std::to_string(pages) + " pages was read");
  }
  if (vips_image_get_interpretation(in.get()) == VIPS_INTERPRETATION_CMYK &&
      vips_image_get_coding(in.get()) == VIPS_CODING_NONE && !CmykToSrgb(&in, report, reason)) {
    return false;
  }
  try {
    return ReadVips(in.get(), image, metadata, reason);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
}

bool ReadVips(VipsImage* in, Image* image, PngMetadata* metadata, std::string* reason) {
  const int bands = vips_image_get_bands(in);
  const VipsBandFormat format = vips_image_get_format(in);
  const VipsInterpretation kind = vips_image_get_interpretation(in);
  if (const VipsCoding coding = vips_image_get_coding(in); coding != VIPS_CODING_NONE) {
    *reason = CodingRefusal(coding);
    return false;
  }
  if (kind == VIPS_INTERPRETATION_CMYK) {
    *reason = "CMYK images are not supported; convert it to RGB first";
    return false;
  }
  if (!IsPlainInterpretation(kind)) {
    *reason = InterpretationRefusal(kind);
    return false;
  }
  if (bands < 1 || bands > 4) {
    *reason = "the image has " + std::to_string(bands) + " channels; rawfx reads 1 to 4";
    return false;
  }
  if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) {
    *reason = "the samples are not 8- or 16-bit whole numbers (" +
              std::string(vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format)) +
              "); rawfx reads 8 and 16 bits per channel";
    return false;
  }
  const uint64_t width = static_cast<uint64_t>(vips_image_get_width(in));
  const uint64_t height = static_cast<uint64_t>(vips_image_get_height(in));
  if (TooLargeForUs(width, height)) {
    *reason = TooLargeReason(width, height);
    return false;
  }
  Image out(static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<ColorModel>(bands), format == VIPS_FORMAT_USHORT ? 16 : 8,
            Image::kUninitialized);
  std::unique_ptr<VipsRegion, Unref> region(vips_region_new(in));
  constexpr int32_t kBandRows = 64;
  for (int32_t y = 0; y < out.height(); y += kBandRows) {
    VipsRect rect = {0, y, out.width(), std::min(kBandRows, out.height() - y)};
    if (vips_region_prepare(region.get(), &rect) != 0) {
      *reason = VipsReadReason(LoadedFormat(in));
      return false;
    }
    for (int32_t row = 0; row < rect.height; ++row) {
      std::memcpy(out.Row(y + row), VIPS_REGION_ADDR(region.get(), 0, y + row), out.RowBytes());
    }
  }
  if (metadata != nullptr) TakeVipsMetadata(in, metadata);
  *image = std::move(out);
  return true;
}

}  // namespace rawcli
