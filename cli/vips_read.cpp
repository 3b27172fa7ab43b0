#include <algorithm>
#include <cstring>
#include <new>

#include "cli/tiff_exif.h"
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

namespace {

// Refuses what the tool cannot take as 8- or 16-bit grey, grey+alpha, RGB or RGBA.
bool CheckVips(VipsImage* in, std::string* reason) {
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
  return true;
}

// Opens the file through its format's loader and checks it: the first page, CMYK converted.
VipsHandle OpenChecked(VipsSource* source, FileFormat format, ReadReport* report,
                       std::string* reason) {
  report->format = format;
  report->lossless = format != FileFormat::kJpeg;
  VipsHandle in = LoadVipsSource(source, format, reason);
  if (!in) return nullptr;
  if (const int pages = vips_image_get_n_pages(in.get()); pages > 1) {
    report->notes.push_back("only the first of " + std::to_string(pages) + " pages was read");
  }
  if (vips_image_get_interpretation(in.get()) == VIPS_INTERPRETATION_CMYK &&
      vips_image_get_coding(in.get()) == VIPS_CODING_NONE && !CmykToSrgb(&in, report, reason)) {
    return nullptr;
  }
  return in;
}

// A JPEG or TIFF handed out a band of rows at a time, in the order the sequential loader
// decodes them (row_source.h).
class VipsRows : public RowSource {
 public:
  VipsRows(std::unique_ptr<InputFile> input, std::unique_ptr<VipsSource, Unref> source,
           VipsHandle in, FileFormat format)
      : input_(std::move(input)), source_(std::move(source)), in_(std::move(in)), format_(format) {
    width_ = vips_image_get_width(in_.get());
    height_ = vips_image_get_height(in_.get());
    model_ = static_cast<ColorModel>(vips_image_get_bands(in_.get()));
    depth_ = vips_image_get_format(in_.get()) == VIPS_FORMAT_USHORT ? 16 : 8;
  }

  bool Read(Image* band, std::string* reason) override {
    // A region belongs to the thread that made it: it is made by the one that reads.
    if (region_ == nullptr) region_.reset(vips_region_new(in_.get()));
    VipsRect rect = {0, next_, band->width(), band->height()};
    if (region_ == nullptr || vips_region_prepare(region_.get(), &rect) != 0) {
      region_.reset();
      *reason = VipsReadReason(LoadedFormat(in_.get()));
      return false;
    }
    for (int32_t row = 0; row < rect.height; ++row) {
      std::memcpy(band->Row(row), VIPS_REGION_ADDR(region_.get(), 0, next_ + row),
                  band->RowBytes());
    }
    next_ += rect.height;
    if (next_ == height_) region_.reset();  // by its own thread, with the last rows
    return true;
  }

  // Bands under glibc's mapping threshold (image.cpp) stay in its heap, where the next band
  // reuses their pages instead of touching fresh ones: libvips decodes on a worker of its own,
  // so the copies and page faults of this thread and the effect's were the slowest stage.
  // Measured on an 8192 x 8192 JPEG, 11 threads: 0.52 to 0.58 s in 1 MiB bands, 0.66 to 0.80 s
  // in 4 MiB ones.
  size_t BandBytes() const override { return (size_t{1} << 20) - (size_t{64} << 10); }

  bool Finish(PngMetadata* metadata, std::string* /*reason*/) override {
    // libvips 8.14 reads no EXIF from TIFF: the file's own first IFD holds it (tiff_exif.h),
    // read once libvips is done with the file.
    if (format_ == FileFormat::kTiff && metadata != nullptr) {
      metadata->exif = ExifOfTiff(ReaderOf(*input_));
    }
    return true;
  }

 private:
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<VipsSource, Unref> source_;
  VipsHandle in_;
  std::unique_ptr<VipsRegion, Unref> region_;
  FileFormat format_;
  int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenVipsRows(std::unique_ptr<InputFile> input, FileFormat format,
                                        PngMetadata* metadata, ReadReport* report,
                                        std::string* reason) {
  std::unique_ptr<VipsSource, Unref> source = VipsSourceOf(*input);
  if (!source) {
    *reason = VipsReason();
    return nullptr;
  }
  VipsHandle in = OpenChecked(source.get(), format, report, reason);
  if (!in || !CheckVips(in.get(), reason)) return nullptr;
  if (metadata != nullptr) TakeVipsMetadata(in.get(), metadata);
  return std::make_unique<VipsRows>(std::move(input), std::move(source), std::move(in), format);
}

bool ReadVips(VipsImage* in, Image* image, PngMetadata* metadata, std::string* reason) {
  if (!CheckVips(in, reason)) return false;
  const uint64_t width = static_cast<uint64_t>(vips_image_get_width(in));
  const uint64_t height = static_cast<uint64_t>(vips_image_get_height(in));
  const int bands = vips_image_get_bands(in);
  const VipsBandFormat format = vips_image_get_format(in);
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

bool ReadVipsSource(VipsSource* source, FileFormat format, Image* image, PngMetadata* metadata,
                    ReadReport* report, std::string* reason) {
  VipsHandle in = OpenChecked(source, format, report, reason);
  if (!in) return false;
  try {
    return ReadVips(in.get(), image, metadata, reason);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
}

}  // namespace rawcli
