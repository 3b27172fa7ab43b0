#include "cli/tiff_write.h"

#include <sys/mman.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "cli/errno_words.h"
#include "cli/png_deflate.h"
#include "cli/resolution_units.h"
#include "cli/strip_threads.h"
#include "cli/strip_writer.h"
#include "cli/tiff_exif.h"

namespace rawcli {
namespace {

// About this many uncompressed bytes a strip, and at most libvips' 128 rows: large enough that
// deflate's 32 KiB window loses next to nothing against longer strips, small enough for a few
// strips a thread.
constexpr size_t kStripBytes = 1 << 20;
constexpr size_t kMaxStripRows = 128;
// libtiff's default deflate level, the one libvips used.
constexpr int kDeflateLevel = 6;
// The text key that TIFF's ImageDescription tag is read into and written from.
constexpr const char* kDescriptionKey = "Description";

// A strip's compressed bytes in pages of their own, handed back to the system the moment
// libtiff has copied them: freed heap blocks of this size would stay in the encoding threads'
// malloc arenas, and the strips and the file would add up to two outputs at the peak.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { Release(); }
  // Pages are touched only where they are written.
  void Allocate(size_t capacity) {
    Release();
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = capacity;
  }
  void Release() {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = size = 0;
  }
  uint8_t* data() const { return data_; }
  size_t size = 0;

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

struct TiffStrip {
  int32_t firstRow = 0, endRow = 0;
  PageBuffer data;
  bool failed = false;
};

// Horizontal differencing, each sample minus the same channel of the pixel to its left, in
// the samples' own width (libtiff's predictor 2); 16-bit samples stay in host order, as the
// file is written in host order.
template <typename Sample>
void Difference(const Sample* row, Sample* out, size_t samples, int channels) {
  for (size_t i = 0; i < static_cast<size_t>(channels) && i < samples; ++i) out[i] = row[i];
  for (size_t i = static_cast<size_t>(channels); i < samples; ++i) {
    out[i] = static_cast<Sample>(row[i] - row[i - static_cast<size_t>(channels)]);
  }
}

void CompressStrip(const Image& image, TiffStrip* strip) {
  const size_t rowBytes = image.RowBytes();
  const size_t rows = static_cast<size_t>(strip->endRow - strip->firstRow);
  std::vector<uint8_t> predicted(rowBytes * rows);
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = image.Row(strip->firstRow + static_cast<int32_t>(r));
    uint8_t* out = predicted.data() + r * rowBytes;
    if (image.depth() == 8) {
      Difference(row, out, rowBytes, image.channels());
    } else {
      // A 16-bit image's rows start on even addresses: its samples can be read as such.
      Difference(reinterpret_cast<const uint16_t*>(row), reinterpret_cast<uint16_t*>(out),
                 rowBytes / 2, image.channels());
    }
  }
  uLongf size = compressBound(static_cast<uLong>(predicted.size()));
  strip->data.Allocate(size);
  if (compress2(strip->data.data(), &size, predicted.data(), static_cast<uLong>(predicted.size()),
                kDeflateLevel) != Z_OK) {
    strip->failed = true;
    return;
  }
  strip->data.size = size;
}

// The TIFF file being made, in memory, as libtiff's client procedures see it.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t at = 0;
  bool outOfMemory = false;
  std::string error;  // libtiff's first message
};

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (size < 0 || f->at >= f->bytes.size()) return 0;
  const size_t n =
      std::min(static_cast<size_t>(size), static_cast<size_t>(f->bytes.size() - f->at));
  std::memcpy(data, f->bytes.data() + f->at, n);
  f->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (size < 0) return -1;
  const size_t n = static_cast<size_t>(size);
  try {
    if (f->at + n > f->bytes.size()) {
      if (f->at + n > f->bytes.capacity())
        f->bytes.reserve(std::max(f->at + n, f->bytes.size() * 2));
      f->bytes.resize(f->at + n);
    }
  } catch (const std::bad_alloc&) {
    f->outOfMemory = true;
    return -1;
  }
  std::memcpy(f->bytes.data() + f->at, data, n);
  f->at += n;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
  f->at = base + offset;
  return f->at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages go to the caller's reason, never to stderr.
int KeepError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    f->error = text;
  }
  return 1;
}
int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The tags that lay out the pixels and say what they are. Without a resolution the file says
// 10 pixels per centimetre, as libvips wrote, which our reader takes for none (vips_metadata).
void SetTags(TIFF* tif, const Image& image, int32_t rowsPerStrip, const PngMetadata* m) {
  const bool gray = IsGray(image.model());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.depth()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels()));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
  if (HasAlpha(image.model())) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  float x = 10, y = 10;
  uint16_t unit = RESUNIT_CENTIMETER;
  if (m != nullptr) {
    if (const auto& r = m->resolution; r && r->unit == kPhysPerMetre && r->x > 0 && r->y > 0) {
      const StatedResolution stated = StateResolution(*r);
      x = static_cast<float>(stated.x);
      y = static_cast<float>(stated.y);
      unit = stated.unit == ResolutionUnit::kInch ? RESUNIT_INCH : RESUNIT_CENTIMETER;
    }
    if (m->icc && !m->icc->profile.empty()) {
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(m->icc->profile.size()),
                   m->icc->profile.data());
    }
    if (!m->xmp.empty()) {
      TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(m->xmp.size()), m->xmp.data());
    }
    for (const PngMetadata::Text& text : m->texts) {
      if (text.key == kDescriptionKey) {
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, text.text.c_str());
        break;
      }
    }
  }
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, x);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, y);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
}

// The strips of an image of this shape (its rows are not read); they do not depend on the
// thread count.
int32_t RowsPerStrip(const Image& image) {
  return static_cast<int32_t>(
      std::clamp<size_t>(kStripBytes / std::max<size_t>(image.RowBytes(), 1), 1,
                         std::min<size_t>(kMaxStripRows, static_cast<size_t>(image.height()))));
}

std::vector<TiffStrip> CutStrips(const Image& image) {
  const int32_t rowsPerStrip = RowsPerStrip(image);
  std::vector<TiffStrip> strips(
      static_cast<size_t>((image.height() + rowsPerStrip - 1) / rowsPerStrip));
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].firstRow = static_cast<int32_t>(i) * rowsPerStrip;
    strips[i].endRow = std::min(image.height(), strips[i].firstRow + rowsPerStrip);
  }
  return strips;
}

// The file around the compressed strips of an image of `image`'s shape (its rows unread).
bool AssembleTiff(const Image& image, std::vector<TiffStrip>& strips,
                  const ImageWriteOptions& options, std::vector<uint8_t>* out,
                  std::string* reason) {
  const int32_t rowsPerStrip = RowsPerStrip(image);
  if (std::any_of(strips.begin(), strips.end(), [](const TiffStrip& s) { return s.failed; })) {
    *reason = "the TIFF encoder failed";
    return false;
  }
  MemoryFile file;
  size_t compressed = 0;
  for (const TiffStrip& s : strips) compressed += s.data.size;
  file.bytes.reserve(compressed + 64 * 1024);
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), KeepError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), DropWarning, &file);
  TIFF* tif = TIFFClientOpenExt("output", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, opts.get());
  if (tif == nullptr) {
    *reason = file.outOfMemory ? "out of memory" : "the TIFF encoder failed to start";
    return false;
  }
  SetTags(tif, image, rowsPerStrip, options.metadata);
  bool written = true;
  for (size_t i = 0; i < strips.size() && written; ++i) {
    written = TIFFWriteRawStrip(tif, static_cast<uint32_t>(i), strips[i].data.data(),
                                static_cast<tmsize_t>(strips[i].data.size)) >= 0;
    strips[i].data.Release();  // the file holds it now
  }
  written = TIFFWriteDirectory(tif) != 0 && written;
  TIFFClose(tif);
  if (!written || file.outOfMemory) {
    if (file.outOfMemory) throw std::bad_alloc();
    *reason =
        file.error.empty() ? "the TIFF encoder failed" : "the TIFF encoder failed: " + file.error;
    return false;
  }
  // libtiff's directory holds the tags above; the photograph's EXIF joins it (tiff_exif.h).
  std::vector<uint8_t> tail;
  if (options.metadata != nullptr && !options.metadata->exif.empty() &&
      !AddExifToTiff(options.metadata->exif, file.bytes, &tail, reason)) {
    return false;
  }
  file.bytes.insert(file.bytes.end(), tail.begin(), tail.end());
  *out = std::move(file.bytes);
  return true;
}

bool WriteBytes(std::FILE* file, const std::vector<uint8_t>& bytes, std::string* reason) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  return true;
}

// The strips compressed as the result's rows arrive (strip_writer.h).
class TiffStripFormat : public StripFormat {
 public:
  TiffStripFormat(const ImageWriteOptions& options, Image shape)
      : options_(options), shape_(std::move(shape)), tiff_(CutStrips(shape_)) {
    for (const TiffStrip& s : tiff_) strips_.push_back({s.firstRow, s.endRow});
  }

  void Encode(size_t i, const Image& rows) override {
    // The strip's rows counted within `rows`, which holds exactly them.
    TiffStrip& s = tiff_[i];
    const int32_t first = s.firstRow;
    s.firstRow -= first;
    s.endRow -= first;
    CompressStrip(rows, &s);
    s.firstRow += first;
    s.endRow += first;
  }

  bool Save(std::FILE* file, const PngMetadata* metadata, std::string* reason) override {
    ImageWriteOptions options = options_;
    options.metadata = metadata;
    std::vector<uint8_t> bytes;
    try {
      if (!AssembleTiff(shape_, tiff_, options, &bytes, reason)) return false;
    } catch (const std::bad_alloc&) {
      *reason = "out of memory";
      return false;
    }
    return WriteBytes(file, bytes, reason);
  }

 private:
  ImageWriteOptions options_;
  Image shape_;
  std::vector<TiffStrip> tiff_;
};

}  // namespace

bool EncodeTiff(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason) {
  std::vector<TiffStrip> strips = CutStrips(image);
  RunStrips(strips.size(), EncoderThreads(options.threads),
            [&](size_t i) { CompressStrip(image, &strips[i]); });
  return AssembleTiff(image, strips, options, out, reason);
}

std::unique_ptr<StripFormat> TiffStrips(const ImageWriteOptions& options, int32_t width,
                                        int32_t height, ColorModel model, int depth) {
  return std::make_unique<TiffStripFormat>(options, Image::ShapeOnly(width, height, model, depth));
}

bool SaveTiff(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  std::vector<uint8_t> bytes;
  try {
    if (!EncodeTiff(image, options, &bytes, reason)) return false;
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  return WriteBytes(file, bytes, reason);
}

}  // namespace rawcli
