#include "cli/jpeg_write.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <new>

#include "cli/errno_words.h"
#include "cli/png_deflate.h"
#include "cli/resolution_units.h"
#include "cli/strip_threads.h"
#include "cli/strip_writer.h"
#include "cli/tiff_exif.h"

namespace rawcli {
namespace {

// libvips' rule, kept so that a file is the one it wrote: chroma is subsampled 2 x 2 below
// quality 90 and kept whole from 90 up.
constexpr int kWholeChromaQuality = 90;
// A strip is a whole number of eight restart intervals at either MCU height (8 or 16 rows), so
// that the RSTn numbering (modulo 8) each strip's encoder writes inside it is the numbering of
// the joined file. The strips do not depend on the number of threads: a file is the same bytes
// on any machine.
constexpr int32_t kStripRows = 128;
static_assert(kStripRows % (8 * 16) == 0);
// What one APPn marker can carry after its length field.
constexpr size_t kMaxMarkerBytes = 65533;
constexpr unsigned kJpegMaxSide = JPEG_MAX_DIMENSION;
constexpr uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to the
// strip's setjmp. Nothing with a destructor lives between the two.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void Trap(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}

// Warnings are libjpeg's to ignore; they would be noise on stderr.
void Quiet(j_common_ptr, int) {}

struct Settings {
  int quality = kDefaultJpegQuality;
  bool wholeChroma = false;
  uint8_t densityUnit = 0;  // JFIF's: 0 an aspect ratio, 1 per inch, 2 per centimetre
  uint16_t xDensity = 1, yDensity = 1;
  std::vector<uint8_t> icc, exif, xmp;  // exif and xmp with their APP1 prefix
};

struct JpegStrip {
  int32_t firstRow = 0, endRow = 0;
  unsigned char* data = nullptr;  // libjpeg's, malloc'd
  unsigned long size = 0;
  bool failed = false;
  bool outOfMemory = false;
  char message[JMSG_LENGTH_MAX] = {};
};

// The strips of one file; libjpeg's buffers are freed however encoding ends.
struct StripSet {
  std::vector<JpegStrip> all;
  StripSet() = default;
  StripSet(const StripSet&) = delete;
  StripSet& operator=(const StripSet&) = delete;
  ~StripSet() {
    for (JpegStrip& s : all) std::free(s.data);
  }
};

// The strip's rows as a JPEG of their own; the first one also carries the metadata markers,
// whose header becomes the file's.
void EncodeStrip(const Image& image, const Settings& s, bool first, JpegStrip* strip) {
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Trap;
  trap.manager.emit_message = Quiet;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    strip->failed = true;
    strip->outOfMemory = trap.manager.msg_code == JERR_OUT_OF_MEMORY;
    std::memcpy(strip->message, trap.message, sizeof trap.message);
    return;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &strip->data, &strip->size);
  const bool gray = image.channels() == 1;
  cinfo.image_width = static_cast<JDIMENSION>(image.width());
  cinfo.image_height = static_cast<JDIMENSION>(strip->endRow - strip->firstRow);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  if (!gray && s.wholeChroma) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.optimize_coding = FALSE;  // the standard tables, the same for every strip
  cinfo.restart_in_rows = 1;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = s.densityUnit;
  cinfo.X_density = s.xDensity;
  cinfo.Y_density = s.yDensity;
  jpeg_start_compress(&cinfo, TRUE);
  if (first) {
    if (!s.icc.empty()) {
      jpeg_write_icc_profile(&cinfo, s.icc.data(), static_cast<unsigned>(s.icc.size()));
    }
    if (!s.exif.empty()) {
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, s.exif.data(), static_cast<unsigned>(s.exif.size()));
    }
    if (!s.xmp.empty()) {
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, s.xmp.data(), static_cast<unsigned>(s.xmp.size()));
    }
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg only reads the rows it is handed.
    JSAMPROW row = const_cast<uint8_t*>(
        image.Row(strip->firstRow + static_cast<int32_t>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

// Where a strip's entropy-coded data start (just past its SOS segment), and where its frame
// header stores the image height; 0 when the strip is not laid out as libjpeg writes one.
struct Layout {
  size_t scan = 0;
  size_t heightAt = 0;
};

Layout LayoutOf(const JpegStrip& strip) {
  const unsigned char* d = strip.data;
  Layout layout;
  size_t p = 2;
  while (p + 4 <= strip.size && d[p] == 0xFF) {
    const unsigned marker = d[p + 1];
    const size_t length = static_cast<size_t>(d[p + 2]) << 8 | d[p + 3];
    if (marker == 0xC0) layout.heightAt = p + 5;
    if (marker == 0xDA) {
      layout.scan = p + 2 + length;
      break;
    }
    p += 2 + length;
  }
  if (layout.scan + 2 > strip.size || layout.heightAt == 0) return {};
  return layout;
}

Settings SettingsOf(const ImageWriteOptions& options, bool gray) {
  Settings s;
  s.quality = options.quality > 0 ? options.quality : kDefaultJpegQuality;
  s.wholeChroma = !gray && s.quality >= kWholeChromaQuality;
  if (options.metadata == nullptr) return s;
  const PngMetadata& m = *options.metadata;
  if (m.icc) s.icc = m.icc->profile;
  // The resolution goes into the JFIF header and, as libvips writes it, into the EXIF block,
  // which readers prefer when both are there.
  std::vector<uint8_t> exif = m.exif;
  if (const auto& r = m.resolution; r && r->unit == kPhysPerMetre && r->x > 0 && r->y > 0) {
    const StatedResolution stated = StateResolution(*r);
    s.densityUnit = stated.unit == ResolutionUnit::kInch ? 1 : 2;
    s.xDensity = static_cast<uint16_t>(std::clamp<long>(std::lround(stated.x), 1, 65535));
    s.yDensity = static_cast<uint16_t>(std::clamp<long>(std::lround(stated.y), 1, 65535));
    exif = ExifWithResolution(m.exif, *r);
  }
  // A block beyond one marker's reach is left out, as no reader joins split EXIF or XMP.
  if (!exif.empty() && exif.size() + sizeof kExifPrefix <= kMaxMarkerBytes) {
    s.exif.assign(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
    s.exif.insert(s.exif.end(), exif.begin(), exif.end());
  }
  if (!m.xmp.empty() && m.xmp.size() + sizeof kXmpPrefix <= kMaxMarkerBytes) {
    s.xmp.assign(kXmpPrefix, kXmpPrefix + sizeof kXmpPrefix);
    s.xmp.insert(s.xmp.end(), m.xmp.begin(), m.xmp.end());
  }
  return s;
}

using Put = std::function<bool(const uint8_t*, size_t)>;

bool CheckShape(const Image& image, std::string* reason) {
  if (image.depth() != 8 || (image.channels() != 1 && image.channels() != 3)) {
    *reason = "JPEG holds 8-bit grey or RGB";
    return false;
  }
  if (static_cast<unsigned>(image.width()) > kJpegMaxSide ||
      static_cast<unsigned>(image.height()) > kJpegMaxSide) {
    *reason = "JPEG holds at most 65500 pixels a side";
    return false;
  }
  return true;
}

void CutStrips(int32_t height, StripSet* strips) {
  for (int32_t y = 0; y < height; y += kStripRows) {
    JpegStrip strip;
    strip.firstRow = y;
    strip.endRow = std::min(height, y + kStripRows);
    strips->all.push_back(strip);
  }
}

// Checks that strip `i` was encoded as libjpeg lays a file out; where its scan data start.
bool CheckStrip(const JpegStrip& s, Layout* layout, std::string* reason) {
  if (s.failed) {
    if (s.outOfMemory) throw std::bad_alloc();
    *reason = std::string("the JPEG encoder failed: ") + s.message;
    return false;
  }
  *layout = LayoutOf(s);
  if (layout->scan != 0) return true;
  *reason = "the JPEG encoder failed";
  return false;
}

// Strip `i`'s piece of the file, handed to `put`: the first strip's header (its frame made as
// tall as the image) before its data.
bool PutStrip(StripSet& strips, size_t i, const Layout& layout, int32_t height, int32_t mcuRows,
              const Put& put) {
  JpegStrip& s = strips.all[i];
  if (i == 0) {
    s.data[layout.heightAt] = static_cast<uint8_t>(height >> 8);
    s.data[layout.heightAt + 1] = static_cast<uint8_t>(height);
    if (!put(s.data, layout.scan)) return false;
  }
  // The strip's scan data without its EOI, then the restart marker that ends its last
  // interval (RST0..7 count intervals modulo 8), or the file's EOI.
  const bool last = i + 1 == strips.all.size();
  const int32_t intervalsSoFar = s.endRow / mcuRows;
  const uint8_t end[2] = {
      0xFF, static_cast<uint8_t>(last ? JPEG_EOI : JPEG_RST0 + (intervalsSoFar - 1) % 8)};
  return put(s.data + layout.scan, s.size - 2 - layout.scan) && put(end, 2);
}

// Joins the encoded strips into the file, handed to `put` piece by piece, in order; nothing
// is handed over unless every strip was encoded.
bool JoinStrips(StripSet& strips, int32_t height, int32_t mcuRows, const Put& put,
                std::string* reason) {
  std::vector<Layout> layouts(strips.all.size());
  for (size_t i = 0; i < strips.all.size(); ++i) {
    if (!CheckStrip(strips.all[i], &layouts[i], reason)) return false;
  }
  for (size_t i = 0; i < strips.all.size(); ++i) {
    if (!PutStrip(strips, i, layouts[i], height, mcuRows, put)) return false;
  }
  return true;
}

int32_t McuRows(bool gray, const Settings& settings) {
  return gray || settings.wholeChroma ? 8 : 16;
}

// Encodes the strips and hands the file to `put` piece by piece, in order; false with the
// reason when encoding or `put` failed.
bool WriteJpeg(const Image& image, const ImageWriteOptions& options, const Put& put,
               std::string* reason) {
  if (!CheckShape(image, reason)) return false;
  const bool gray = image.channels() == 1;
  const Settings settings = SettingsOf(options, gray);
  StripSet strips;
  CutStrips(image.height(), &strips);
  RunStrips(strips.all.size(), EncoderThreads(options.threads),
            [&](size_t i) { EncodeStrip(image, settings, i == 0, &strips.all[i]); });
  return JoinStrips(strips, image.height(), McuRows(gray, settings), put, reason);
}

// Writes `put`'s pieces to `file`, with the reason of a failed write in words.
bool SaveThrough(std::FILE* file, const std::function<bool(const Put&, std::string*)>& write,
                 std::string* reason) {
  // The strips go to the stream as they are, never joined in memory.
  bool written = true;
  try {
    if (!write(
            [&](const uint8_t* bytes, size_t size) {
              written = std::fwrite(bytes, 1, size, file) == size;
              return written;
            },
            reason)) {
      if (!written) *reason = ErrnoWords(errno);
      return false;
    }
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  if (std::fflush(file) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  return true;
}

// The strips encoded as the result's rows arrive (strip_writer.h). The first strip carries
// the metadata markers: with the metadata fixed before the rows (StartWith) it is encoded at
// once and the file written strip by strip; else the metadata is complete only once the input
// has been read to its end, and the first strip's rows wait for Save.
class JpegStripFormat : public StripFormat {
 public:
  JpegStripFormat(const ImageWriteOptions& options, int32_t height, bool gray)
      : options_(options), height_(height), gray_(gray) {
    // The strips after the first are encoded without the metadata, which only the first
    // strip's header carries into the file.
    ImageWriteOptions plain = options;
    plain.metadata = nullptr;
    plain_ = SettingsOf(plain, gray);
    CutStrips(height, &jpeg_);
    for (const JpegStrip& s : jpeg_.all) strips_.push_back({s.firstRow, s.endRow});
  }

  void Encode(size_t i, const Image& rows) override {
    // `rows` holds exactly the strip's.
    EncodeFrom(i, rows, jpeg_.all[i].firstRow);
  }

  void EncodeFrom(size_t i, const Image& block, int32_t top) override {
    JpegStrip& s = jpeg_.all[i];
    if (i == 0 && !streaming_) {
      first_ = Image(block.width(), s.endRow, block.model(), block.depth(), Image::kUninitialized);
      std::memcpy(first_.Row(0), block.Row(0), first_.bytes().size());
      return;
    }
    // The strip's rows counted within `block`.
    s.firstRow -= top;
    s.endRow -= top;
    EncodeStrip(block, i == 0 ? head_ : plain_, i == 0, &s);
    s.firstRow += top;
    s.endRow += top;
  }

  bool Streams() const override { return true; }

  void StartWith(const PngMetadata* header) override {
    ImageWriteOptions options = options_;
    options.metadata = header;
    head_ = SettingsOf(options, gray_);
    streaming_ = true;
  }

  bool WriteStrip(std::FILE* file, size_t i, std::string* reason) override {
    const bool ok = SaveThrough(
        file,
        [&](const Put& put, std::string* why) {
          Layout layout;
          return CheckStrip(jpeg_.all[i], &layout, why) &&
                 PutStrip(jpeg_, i, layout, height_, McuRows(gray_, plain_), put);
        },
        reason);
    std::free(jpeg_.all[i].data);
    jpeg_.all[i].data = nullptr;
    return ok;
  }

  bool Save(std::FILE* file, const PngMetadata* metadata, std::string* reason) override {
    ImageWriteOptions options = options_;
    options.metadata = metadata;
    const Settings settings = SettingsOf(options, gray_);
    EncodeStrip(first_, settings, true, &jpeg_.all[0]);
    first_ = Image();
    return SaveThrough(
        file,
        [&](const Put& put, std::string* why) {
          return JoinStrips(jpeg_, height_, McuRows(gray_, settings), put, why);
        },
        reason);
  }

 private:
  ImageWriteOptions options_;
  int32_t height_;
  bool gray_;
  Settings plain_;
  Settings head_;  // the first strip's, when streaming
  bool streaming_ = false;
  StripSet jpeg_;
  Image first_;
};

}  // namespace

bool EncodeJpeg(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason) {
  out->clear();
  return WriteJpeg(
      image, options,
      [&](const uint8_t* bytes, size_t size) {
        out->insert(out->end(), bytes, bytes + size);
        return true;
      },
      reason);
}

bool SaveJpeg(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  return SaveThrough(
      file, [&](const Put& put, std::string* why) { return WriteJpeg(image, options, put, why); },
      reason);
}

std::unique_ptr<StripFormat> JpegStrips(const ImageWriteOptions& options, int32_t width,
                                        int32_t height, ColorModel model, int depth) {
  std::string reason;
  const Image shape = Image::ShapeOnly(width, height, model, depth);
  if (!CheckShape(shape, &reason)) return nullptr;  // refused as the whole image is
  return std::make_unique<JpegStripFormat>(options, height, shape.channels() == 1);
}

}  // namespace rawcli
