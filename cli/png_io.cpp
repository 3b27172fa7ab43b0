#include "cli/png_io.h"

#include <fcntl.h>
#include <png.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "cli/errno_words.h"
#include "cli/image_io.h"
#include "cli/input_file.h"
#include "cli/png_deflate.h"
#include "cli/shown.h"
#include "cli/strip_threads.h"
#include "cli/strip_writer.h"

namespace rawcli {
namespace {

namespace fs = std::filesystem;

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The iTXt keyword under which PNG files carry an XMP packet.
constexpr const char* kXmpKey = "XML:com.adobe.xmp";

// Signature, IHDR length and type, its 13 bytes of data and its CRC.
constexpr size_t kSignatureBytes = 8;
constexpr size_t kHeaderChunkBytes = 4 + 4 + 13 + 4;

FileWriter g_writer = std::fwrite;

// libpng reports failures through a callback that must not return. The callback records the
// message and jumps back to the setjmp in Decode/Encode; those functions keep every piece of
// state in this context (never in their own locals), so nothing is clobbered by the jump
// and no C++ destructor is skipped: only libpng's own C frames are unwound.
struct PngContext {
  std::FILE* file = nullptr;
  char message[256] = {};
  bool ioFailed = false;
  int ioErrno = 0;
  // The IHDR bytes read ahead of libpng to check the size first, served to it before the file.
  uint8_t header[kHeaderChunkBytes] = {};
  size_t headerSize = 0, headerServed = 0;
  std::vector<png_bytep> rows;
  std::vector<uint8_t>* memory = nullptr;  // written into instead of `file` where set
};

void SetMessage(PngContext* context, const char* text) {
  if (context->message[0] == '\0')
    std::snprintf(context->message, sizeof context->message, "%s", text);
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  SetMessage(static_cast<PngContext*>(png_get_error_ptr(png)), message);
  std::longjmp(png_jmpbuf(png), 1);
}

// libpng allocates a text or profile chunk's declared length before reading it: up to 2 GiB
// for a file of a hundred bytes, which a machine without that much memory to spare reports
// as damaged data (libpng's text handlers skip no chunk they could not allocate) and one with
// it as a truncated file. No chunk that a photograph carries comes near this, and libpng's
// own buffers for image rows stay far below it (a row is at most 32768 x 8 bytes); the
// pixels themselves are allocated by Image, not here.
constexpr png_alloc_size_t kMaxLibpngAllocation = png_alloc_size_t{64} << 20;

png_voidp LimitedMalloc(png_structp, png_alloc_size_t size) {
  return size > kMaxLibpngAllocation ? nullptr : std::malloc(size);
}
void LimitedFree(png_structp, png_voidp memory) { std::free(memory); }

// Warnings (unknown profiles, odd text chunks) do not stop a read and are not worth a line.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  const size_t ahead = std::min(length, context->headerSize - context->headerServed);
  std::memcpy(data, context->header + context->headerServed, ahead);
  context->headerServed += ahead;
  if (std::fread(data + ahead, 1, length - ahead, context->file) != length - ahead) {
    context->ioFailed = true;
    png_error(png, "the file ends early (truncated)");
  }
}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (context->memory != nullptr) {
    // No exception may cross libpng's frames.
    try {
      context->memory->insert(context->memory->end(), data, data + length);
    } catch (const std::bad_alloc&) {
      png_error(png, "out of memory");
    }
    return;
  }
  errno = 0;
  if (g_writer(data, 1, length, context->file) != length) {
    context->ioFailed = true;
    context->ioErrno = errno != 0 ? errno : EIO;
    png_error(png, "the data could not be written");
  }
}

void FlushBytes(png_structp) {}

const char* ColorTypeName(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "grey+alpha";
    case PNG_COLOR_TYPE_PALETTE:
      return "palette";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA";
  }
  return "unknown";
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// libpng's fatal allocation failures say so in their own words.
bool IsOutOfMemory(const char* message) {
  return strncasecmp(message, "out of memory", 13) == 0 ||
         strncasecmp(message, "insufficient memory", 19) == 0;
}

struct Outcome {
  std::string reason;  // empty on success
};

struct DecodeTarget {
  PngHeader header;
  Image* image = nullptr;  // nullptr: the header only
  PngMetadata* metadata = nullptr;
};

void TakeMetadata(png_structp png, png_infop info, PngMetadata* m) {
  *m = PngMetadata();
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile != nullptr) {
    m->icc = PngMetadata::Icc{name != nullptr ? name : "", {profile, profile + length}};
  }
  if (int intent = 0; png_get_sRGB(png, info, &intent)) m->srgbIntent = intent;
  if (png_fixed_point gamma = 0; png_get_gAMA_fixed(png, info, &gamma)) m->gamma = gamma;
  png_fixed_point c[8] = {};
  if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    m->chromaticities = std::array<int32_t, 8>{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) m->resolution = PngMetadata::Resolution{x, y, unit};
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < count; ++i) {
    auto str = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
    m->texts.push_back({text[i].compression, str(text[i].key), str(text[i].text), str(text[i].lang),
                        str(text[i].lang_key)});
  }
  for (auto it = m->texts.begin(); it != m->texts.end(); ++it) {
    if (it->key == kXmpKey) {
      m->xmp.assign(it->text.begin(), it->text.end());
      m->texts.erase(it);
      break;
    }
  }
  png_bytep exif = nullptr;
  if (png_uint_32 size = 0; png_get_eXIf_1(png, info, &size, &exif) && exif != nullptr) {
    m->exif.assign(exif, exif + size);
  }
  if (png_timep when = nullptr; png_get_tIME(png, info, &when) && when != nullptr) {
    m->time = PngMetadata::Time{when->year, when->month,  when->day,
                                when->hour, when->minute, when->second};
  }
}

// What libpng held before png_read_end, to tell the chunks after the pixels from those before.
struct BeforeEnd {
  int texts = 0;
  bool time = false, exif = false;
};

BeforeEnd CountBeforeEnd(png_structp png, png_infop info) {
  return {png_get_text(png, info, nullptr, nullptr), png_get_valid(png, info, PNG_INFO_tIME) != 0,
          png_get_valid(png, info, PNG_INFO_eXIf) != 0};
}

// Flags in `m` (just taken by TakeMetadata) what came after the pixels: libpng appends the
// texts it reads there to those it read before.
void MarkAfterPixels(png_structp png, png_infop info, const BeforeEnd& before, PngMetadata* m) {
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  int xmpAt = -1;  // the one TakeMetadata took out of the texts
  for (int i = 0; i < count && xmpAt < 0; ++i) {
    if (text[i].key != nullptr && std::strcmp(text[i].key, kXmpKey) == 0) xmpAt = i;
  }
  m->xmpAfterPixels = xmpAt >= before.texts;
  const int firstAfter = before.texts - (xmpAt >= 0 && xmpAt < before.texts ? 1 : 0);
  if (static_cast<size_t>(firstAfter) < m->texts.size()) {
    m->firstTextAfterPixels = static_cast<size_t>(firstAfter);
  }
  m->timeAfterPixels = m->time.has_value() && !before.time;
  m->exifAfterPixels = !m->exif.empty() && !before.exif;
}

// What a read that libpng gave up on says.
std::string ReadFailure(const PngContext& context) {
  return context.ioFailed ? std::string(context.message)
         : IsOutOfMemory(context.message)
             ? std::string("out of memory")
             : std::string("the PNG data is damaged (") + context.message + ")";
}

// All state that must survive a jump lives in the caller's objects behind these pointers;
// the locals declared after setjmp are plain values that the error path never reads. Reads
// the chunks up to the pixels and sets libpng up to deliver them as the header says.
void DecodeHeader(png_structp png, png_infop info, PngContext* context, DecodeTarget* target,
                  Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = ReadFailure(*context);
    return;
  }
  png_set_read_fn(png, context, ReadBytes);
  png_set_sig_bytes(png, kSignatureBytes);
  // The tool's own limit, checked on the header before libpng sees it (libpng would call a
  // side above its limit damaged data); here it only backs that check up.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);

  PngHeader& header = target->header;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  header.stored.colorType = ColorTypeName(colorType);
  header.stored.bitDepth = bitDepth;
  header.stored.transparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  header.stored.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  if (header.width == 0 || header.height == 0) {
    outcome->reason = "the image has no pixels";
    return;
  }
  if (TooLargeForUs(header.width, header.height)) {
    outcome->reason = TooLargeReason(header.width, header.height);
    return;
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && kLittleEndianHost) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16)) {
    outcome->reason = "the PNG layout is not supported after expansion";
    return;
  }
  header.model = static_cast<ColorModel>(channels);
  header.depth = depth;
  // The chunks before the pixels (the profile, the resolution, EXIF) are read by now.
  if (target->metadata != nullptr) TakeMetadata(png, info, target->metadata);
}

// The pixels into target->image, then the chunks after them.
void DecodePixels(png_structp png, png_infop info, PngContext* context, DecodeTarget* target,
                  Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = ReadFailure(*context);
    return;
  }
  const PngHeader& header = target->header;
  Image& image = *target->image;
  image = Image(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height),
                header.model, header.depth, Image::kUninitialized);
  if (png_get_rowbytes(png, info) != image.RowBytes()) {
    outcome->reason = "the PNG row size does not match its header";
    return;
  }
  context->rows.resize(header.height);
  for (uint32_t y = 0; y < header.height; ++y) {
    context->rows[y] = image.Row(static_cast<int32_t>(y));
  }
  png_read_image(png, context->rows.data());
  // Text and the time may follow the pixels; they land in the same info.
  const BeforeEnd before = CountBeforeEnd(png, info);
  png_read_end(png, info);
  if (target->metadata != nullptr) {
    TakeMetadata(png, info, target->metadata);
    MarkAfterPixels(png, info, before, target->metadata);
  }
}

void Decode(png_structp png, png_infop info, PngContext* context, DecodeTarget* target,
            Outcome* outcome) {
  DecodeHeader(png, info, context, target, outcome);
  if (outcome->reason.empty() && target->image != nullptr) {
    DecodePixels(png, info, context, target, outcome);
  }
}

// The next band.height() rows, for a read row by row.
void DecodeRows(png_structp png, PngContext* context, Image* band, Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = ReadFailure(*context);
    return;
  }
  for (int32_t y = 0; y < band->height(); ++y) png_read_row(png, band->Row(y), nullptr);
}

// The chunks after the pixels, and the end of the file.
void DecodeEnd(png_structp png, png_infop info, PngContext* context, PngMetadata* metadata,
               Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = ReadFailure(*context);
    return;
  }
  const BeforeEnd before = CountBeforeEnd(png, info);
  png_read_end(png, info);
  if (metadata != nullptr) {
    TakeMetadata(png, info, metadata);
    MarkAfterPixels(png, info, before, metadata);
  }
}

void PutMetadata(png_structp png, png_infop info, const PngMetadata& m) {
  if (m.icc) {
    png_set_iCCP(png, info, m.icc->name.c_str(), PNG_COMPRESSION_TYPE_BASE, m.icc->profile.data(),
                 static_cast<png_uint_32>(m.icc->profile.size()));
  }
  if (m.srgbIntent) png_set_sRGB(png, info, *m.srgbIntent);
  if (m.gamma) png_set_gAMA_fixed(png, info, *m.gamma);
  if (const auto& c = m.chromaticities) {
    png_set_cHRM_fixed(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6],
                       (*c)[7]);
  }
  if (const auto& r = m.resolution) png_set_pHYs(png, info, r->x, r->y, r->unit);
  std::vector<PngMetadata::Text> all = m.texts;
  if (!m.xmp.empty()) {
    all.push_back(
        {PNG_ITXT_COMPRESSION_NONE, kXmpKey, std::string(m.xmp.begin(), m.xmp.end()), "", ""});
  }
  if (!m.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(m.exif.size()),
                   const_cast<png_bytep>(m.exif.data()));
  }
  if (!all.empty()) {
    std::vector<png_text> texts(all.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const PngMetadata::Text& t = all[i];
      // libpng copies the strings; it only takes them as non-const.
      texts[i].compression = t.compression;
      texts[i].key = const_cast<char*>(t.key.c_str());
      texts[i].text = const_cast<char*>(t.text.c_str());
      texts[i].text_length = t.text.size();
      texts[i].lang = const_cast<char*>(t.language.c_str());
      texts[i].lang_key = const_cast<char*>(t.translatedKey.c_str());
    }
    png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  }
  if (const auto& t = m.time) {
    png_time when = {t->year, t->month, t->day, t->hour, t->minute, t->second};
    png_set_tIME(png, info, &when);
  }
}

// A chunk written by hand (the pixel data and what follows it) through the same writer as
// libpng's chunks: its length, type, data in pieces and CRC.
bool PutChunk(std::FILE* file, const char* type,
              std::initializer_list<std::span<const uint8_t>> data, std::string* reason) {
  size_t length = 0;
  for (const std::span<const uint8_t> piece : data) length += piece.size();
  const uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                           static_cast<uint8_t>(type[0]),      static_cast<uint8_t>(type[1]),
                           static_cast<uint8_t>(type[2]),      static_cast<uint8_t>(type[3])};
  uLong crc = crc32(0, head + 4, 4);
  for (const std::span<const uint8_t> piece : data) crc = crc32_z(crc, piece.data(), piece.size());
  const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  auto put = [&](const uint8_t* bytes, size_t size) {
    errno = 0;
    if (size == 0 || g_writer(bytes, 1, size, file) == size) return true;
    *reason = ErrnoWords(errno != 0 ? errno : EIO);
    return false;
  };
  if (!put(head, sizeof head)) return false;
  for (const std::span<const uint8_t> piece : data) {
    if (!put(piece.data(), piece.size())) return false;
  }
  return put(tail, sizeof tail);
}

// The pixel data's IDAT chunks after the one that holds the zlib header: one a strip, in
// order, the last followed by the Adler-32 of the whole. Each strip's bytes go once written.
struct IdatChunks {
  size_t written = 0;
  uLong adler = 1;

  bool Put(std::FILE* file, PngStrip* s, size_t count, std::string* reason) {
    adler = written == 0 ? s->adler
                         : adler32_combine(adler, s->adler, static_cast<z_off_t>(s->rawBytes));
    const std::span<const uint8_t> data(s->data.get(), s->size);
    const uint8_t tail[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                             static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    const bool last = ++written == count;
    const bool ok = last ? PutChunk(file, "IDAT", {data, tail}, reason)
                         : PutChunk(file, "IDAT", {data}, reason);
    s->data.reset();
    return ok;
  }
};

// libpng's header, metadata (those before the pixels) and, for the default encoding, the IDAT
// chunk with the zlib header, after which the strips follow (IdatChunks); any other encoding
// is libpng's own, which writes the whole file, `after` behind its pixels.
void Encode(png_structp png, png_infop info, PngContext* context, const Image* image,
            const PngWriteOptions* options, const PngMetadata* after, Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = context->ioFailed ? ErrnoWords(context->ioErrno)
                      : IsOutOfMemory(context->message)
                          ? std::string("out of memory")
                          : std::string("libpng refused (") + context->message + ")";
    return;
  }
  png_set_write_fn(png, context, WriteBytes, FlushBytes);
  // A chunk that libpng finds inconsistent (a profile it doubts) is dropped with a warning
  // rather than failing the whole write.
  png_set_benign_errors(png, 1);
  if (options->compression != kDefaultCompression) {
    png_set_compression_level(png, options->compression);
  }
  static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, static_cast<uint32_t>(image->width()),
               static_cast<uint32_t>(image->height()), image->depth(),
               kColorTypes[image->channels() - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (options->metadata != nullptr) PutMetadata(png, info, *options->metadata);
  png_write_info(png, info);
  if (options->compression == kDefaultCompression) {
    // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: the fastest level, no dictionary.
    static const png_byte kZlibHeader[2] = {0x78, 0x01};
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), kZlibHeader, 2);
    return;
  }
  if (image->depth() == 16 && kLittleEndianHost) png_set_swap(png);
  context->rows.resize(static_cast<size_t>(image->height()));
  for (int32_t y = 0; y < image->height(); ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    context->rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image->Row(y));
  }
  png_write_image(png, context->rows.data());
  // png_write_end writes what the info holds and png_write_info did not write.
  if (after != nullptr) PutMetadata(png, info, *after);
  png_write_end(png, info);
}

// The chunks that follow the default encoding's pixels, as libpng makes them: set alone in a
// writer of their own, whose png_write_info output is kept past its signature and header
// (png_write_end refuses a file whose pixel data libpng did not write itself).
void EncodeTrailer(png_structp png, png_infop info, PngContext* context, const PngMetadata* after,
                   Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = IsOutOfMemory(context->message)
                          ? std::string("out of memory")
                          : std::string("libpng refused (") + context->message + ")";
    return;
  }
  png_set_write_fn(png, context, WriteBytes, FlushBytes);
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  PutMetadata(png, info, *after);
  png_write_info(png, info);
}

bool HasAny(const PngMetadata& m) {
  return m.icc || m.gamma || m.chromaticities || m.srgbIntent || m.resolution || !m.texts.empty() ||
         m.time || !m.exif.empty() || !m.xmp.empty();
}

// What follows the pixel data: `after`'s chunks (if any) and IEND.
bool PutTrailer(std::FILE* file, const PngMetadata* after, std::string* reason) {
  if (after != nullptr && HasAny(*after)) {
    std::vector<uint8_t> chunks;
    PngContext context;
    context.memory = &chunks;
    Outcome outcome;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
      outcome.reason = "out of memory";
    } else {
      EncodeTrailer(png, info, &context, after, &outcome);
    }
    png_destroy_write_struct(&png, &info);
    if (!outcome.reason.empty()) {
      *reason = outcome.reason;
      return false;
    }
    const size_t skipped = kSignatureBytes + kHeaderChunkBytes;
    if (chunks.size() > skipped) {
      errno = 0;
      const size_t size = chunks.size() - skipped;
      if (g_writer(chunks.data() + skipped, 1, size, file) != size) {
        *reason = ErrnoWords(errno != 0 ? errno : EIO);
        return false;
      }
    }
  }
  return PutChunk(file, "IEND", {}, reason);
}
// Checks the signature and the declared size before libpng reads on from `file`, which
// stands at the file's first byte; `path` names the file in the messages only.
// Reads the signature and the header chunk's bytes into `context`, refusing a file that is no
// PNG or declares a size the tool does not take before libpng sees it.
bool StartDecode(std::FILE* file, PngContext* context, std::string* reason) {
  png_byte signature[kSignatureBytes];
  const size_t got = std::fread(signature, 1, sizeof signature, file);
  if (got == 0) {
    *reason = "the file is empty";
    return false;
  }
  if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    *reason = "not a PNG file";
    return false;
  }
  context->file = file;
  context->headerSize = std::fread(context->header, 1, sizeof context->header, file);
  if (context->headerSize == sizeof context->header &&
      std::memcmp(context->header + 4, "IHDR", 4) == 0 && BigEndian32(context->header) == 13) {
    const uint32_t width = BigEndian32(context->header + 8);
    const uint32_t height = BigEndian32(context->header + 12);
    // Sides beyond 2^31 - 1 are no PNG at all: libpng calls those damaged.
    if (width > 0 && height > 0 && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX &&
        TooLargeForUs(width, height)) {
      *reason = TooLargeReason(width, height);
      return false;
    }
  }
  return true;
}

// libpng's reading state over a context, destroyed with it.
class PngReading {
 public:
  explicit PngReading(PngContext* context)
      : png_(png_create_read_struct_2(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning, nullptr,
                                      LimitedMalloc, LimitedFree)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
  ~PngReading() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;
  bool made() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

bool DecodeStream(std::FILE* file, const std::string& path, DecodeTarget* target,
                  std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = "cannot read " + ShownInput(path) + ": " + reason;
    return false;
  };
  PngContext context;
  std::string reason;
  if (!StartDecode(file, &context, &reason)) return fail(reason);
  const PngReading reading(&context);
  if (!reading.made()) return fail("out of memory");
  Outcome outcome;
  try {
    Decode(reading.png(), reading.info(), &context, target, &outcome);
  } catch (const std::bad_alloc&) {
    outcome.reason = "out of memory";
  }
  if (!outcome.reason.empty()) return fail(outcome.reason);
  return true;
}

// A PNG handed out a band of rows at a time (row_source.h); libpng keeps the context's
// address, so the source is made in place and never moved.
class PngRows : public RowSource {
 public:
  PngRows(std::unique_ptr<InputFile> input, std::unique_ptr<std::FILE, FileCloser> file)
      : input_(std::move(input)), file_(std::move(file)) {}

  // The header and the chunks before the pixels; false with the reason in words.
  bool Open(PngMetadata* metadata, std::string* reason) {
    if (!StartDecode(file_.get(), &context_, reason)) return false;
    reading_ = std::make_unique<PngReading>(&context_);
    if (!reading_->made()) {
      *reason = "out of memory";
      return false;
    }
    target_.metadata = metadata;
    Outcome outcome;
    DecodeHeader(reading_->png(), reading_->info(), &context_, &target_, &outcome);
    if (outcome.reason.empty() &&
        png_get_rowbytes(reading_->png(), reading_->info()) != RowBytesOf(target_.header)) {
      outcome.reason = "the PNG row size does not match its header";
    }
    *reason = outcome.reason;
    if (!reason->empty()) return false;
    width_ = static_cast<int32_t>(target_.header.width);
    height_ = static_cast<int32_t>(target_.header.height);
    model_ = target_.header.model;
    depth_ = target_.header.depth;
    return true;
  }

  bool interlaced() const { return target_.header.stored.interlaced; }

  // An interlaced file's rows arrive only with its last pass: it is decoded whole.
  bool ReadWhole(Image* image, PngMetadata* metadata, std::string* reason) {
    target_.image = image;
    target_.metadata = metadata;
    Outcome outcome;
    DecodePixels(reading_->png(), reading_->info(), &context_, &target_, &outcome);
    *reason = outcome.reason;
    return reason->empty();
  }

  bool Read(Image* band, std::string* reason) override {
    Outcome outcome;
    DecodeRows(reading_->png(), &context_, band, &outcome);
    *reason = outcome.reason;
    return reason->empty();
  }

  bool Finish(PngMetadata* metadata, std::string* reason) override {
    Outcome outcome;
    DecodeEnd(reading_->png(), reading_->info(), &context_, metadata, &outcome);
    *reason = outcome.reason;
    return reason->empty();
  }

 private:
  static size_t RowBytesOf(const PngHeader& header) {
    return static_cast<size_t>(header.width) * static_cast<size_t>(ChannelsOf(header.model)) *
           (header.depth == 16 ? 2 : 1);
  }

  std::unique_ptr<InputFile> input_;  // the bytes behind a stream held in memory
  std::unique_ptr<std::FILE, FileCloser> file_;
  PngContext context_;
  std::unique_ptr<PngReading> reading_;
  DecodeTarget target_;
};

// Opens the file (standard input for "-") and decodes it.
bool OpenAndDecode(const std::string& path, DecodeTarget* target, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> owned;
  std::FILE* file = stdin;
  if (path != kStdioName) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      *error = "cannot read " + ShownInput(path) + ": it is a directory";
      return false;
    }
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) {
      *error = "cannot read " + ShownInput(path) + ": " + ErrnoWords(errno);
      return false;
    }
    file = owned.get();
  }
  return DecodeStream(file, path, target, error);
}

// The file's start through libpng (all of it for an encoding other than the default);
// `options.metadata` holds what goes before the pixels.
bool EncodeHead(std::FILE* file, const Image& image, const PngWriteOptions& options,
                const PngMetadata* after, std::string* reason) {
  PngContext context;
  context.file = file;
  Outcome outcome;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    outcome.reason = "out of memory";
  } else {
    try {
      Encode(png, info, &context, &image, &options, after, &outcome);
    } catch (const std::bad_alloc&) {
      outcome.reason = "out of memory";
    }
  }
  png_destroy_write_struct(&png, &info);
  *reason = outcome.reason;
  return reason->empty();
}

// The default encoding's pixel data: the strips compressed a thread's worth at a time and
// written and freed before the next ones, so that the compressed picture (most of its size
// for a photograph) is never held whole.
bool PutPixels(std::FILE* file, const Image& image, int threads, std::string* reason) {
  threads = EncoderThreads(threads);
  std::vector<PngStrip> strips = PngStripsOf(image.height(), threads);
  IdatChunks chunks;
  const size_t batch = static_cast<size_t>(threads);
  for (size_t first = 0; first < strips.size(); first += batch) {
    const std::span<PngStrip> some =
        std::span<PngStrip>(strips).subspan(first, std::min(batch, strips.size() - first));
    if (!CompressPngStrips(image, threads, some)) {
      *reason = "libpng refused (zlib failed)";
      return false;
    }
    for (PngStrip& s : some) {
      if (!chunks.Put(file, &s, strips.size(), reason)) return false;
    }
  }
  return true;
}

bool Flushed(std::FILE* file, std::string* reason) {
  if (std::fflush(file) == 0) return true;
  *reason = ErrnoWords(errno);
  return false;
}

// Encodes into an open stream; `reason` says why not.
bool EncodeTo(std::FILE* file, const Image& image, const PngWriteOptions& options,
              std::string* reason) {
  PngMetadata before, after;
  PngWriteOptions head = options;
  if (options.metadata != nullptr) {
    SplitAtPixels(*options.metadata, &before, &after);
    head.metadata = &before;
  }
  const PngMetadata* trailer = options.metadata != nullptr ? &after : nullptr;
  if (!EncodeHead(file, image, head, trailer, reason)) return false;
  try {
    if (options.compression == kDefaultCompression &&
        (!PutPixels(file, image, options.threads, reason) || !PutTrailer(file, trailer, reason))) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  return Flushed(file, reason);
}

}  // namespace

void SplitAtPixels(const PngMetadata& all, PngMetadata* before, PngMetadata* after) {
  *before = all;
  *after = PngMetadata();
  before->firstTextAfterPixels = SIZE_MAX;
  before->timeAfterPixels = before->exifAfterPixels = before->xmpAfterPixels = false;
  if (all.firstTextAfterPixels < all.texts.size()) {
    const auto from = all.texts.begin() + static_cast<ptrdiff_t>(all.firstTextAfterPixels);
    after->texts.assign(from, all.texts.end());
    before->texts.erase(before->texts.begin() + static_cast<ptrdiff_t>(all.firstTextAfterPixels),
                        before->texts.end());
  }
  if (all.timeAfterPixels) {
    after->time = all.time;
    before->time.reset();
  }
  if (all.exifAfterPixels) {
    after->exif = all.exif;
    before->exif.clear();
  }
  if (all.xmpAfterPixels) {
    after->xmp = all.xmp;
    before->xmp.clear();
  }
}

void SetFileWriterForTesting(FileWriter writer) {
  g_writer = writer != nullptr ? writer : std::fwrite;
}

bool ReadPng(const std::string& path, Image* image, std::string* error, PngFileFormat* fileFormat,
             PngMetadata* metadata) {
  DecodeTarget target;
  Image decoded;
  PngMetadata taken;
  target.image = &decoded;
  target.metadata = metadata != nullptr ? &taken : nullptr;
  const bool ok = OpenAndDecode(path, &target, error);
  if (fileFormat != nullptr) *fileFormat = target.header.stored;
  if (!ok) return false;
  *image = std::move(decoded);
  if (metadata != nullptr) *metadata = std::move(taken);
  return true;
}

bool ReadPngFrom(std::FILE* file, const std::string& path, Image* image, std::string* error,
                 PngFileFormat* fileFormat, PngMetadata* metadata) {
  DecodeTarget target;
  Image decoded;
  PngMetadata taken;
  target.image = &decoded;
  target.metadata = metadata != nullptr ? &taken : nullptr;
  const bool ok = DecodeStream(file, path, &target, error);
  if (fileFormat != nullptr) *fileFormat = target.header.stored;
  if (!ok) return false;
  *image = std::move(decoded);
  if (metadata != nullptr) *metadata = std::move(taken);
  return true;
}

std::unique_ptr<RowSource> OpenPngRows(std::unique_ptr<InputFile> input,
                                       std::unique_ptr<std::FILE, FileCloser> file,
                                       const std::string& path, PngMetadata* metadata,
                                       std::string* error) {
  std::string reason;
  try {
    auto rows = std::make_unique<PngRows>(std::move(input), std::move(file));
    if (rows->Open(metadata, &reason)) {
      if (!rows->interlaced()) return rows;
      Image image;
      if (rows->ReadWhole(&image, metadata, &reason)) return RowsOfImage(std::move(image));
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  *error = "cannot read " + ShownInput(path) + ": " + reason;
  return nullptr;
}

namespace {

// The default encoding's strips, deflated as the result's rows arrive (strip_writer.h).
class PngStripFormat : public StripFormat {
 public:
  PngStripFormat(const ImageWriteOptions& options, Image shape)
      : options_(options), shape_(std::move(shape)) {
    png_ = PngStripsOf(shape_.height(), EncoderThreads(options.threads));
    for (const PngStrip& s : png_) strips_.push_back({s.firstRow, s.endRow});
  }

  int32_t RowsAbove() const override { return 1; }

  void Encode(size_t i, const Image& rows) override {
    // `rows` starts with the one above the strip (none for the image's first strip), as the
    // filter reads it.
    EncodeFrom(i, rows, std::max(0, png_[i].firstRow - 1));
  }

  void EncodeFrom(size_t i, const Image& block, int32_t top) override {
    // The strip's rows counted within `block`.
    PngStrip& s = png_[i];
    s.firstRow -= top;
    s.endRow -= top;
    CompressPngStrips(block, 1, std::span<PngStrip>(&s, 1));
    s.firstRow += top;
    s.endRow += top;
  }

  bool Save(std::FILE* file, const PngMetadata* metadata, std::string* reason) override {
    StartWith(metadata);
    if (!WriteHead(file, reason)) return false;
    for (size_t i = 0; i < png_.size(); ++i) {
      if (!WriteStrip(file, i, reason)) return false;
    }
    return WriteTail(file, metadata, reason);
  }

  bool Streams() const override { return true; }

  void StartWith(const PngMetadata* header) override {
    if (header == nullptr) return;
    PngMetadata after;
    SplitAtPixels(*header, &head_, &after);
    hasHead_ = true;
  }

  bool WriteHead(std::FILE* file, std::string* reason) override {
    PngWriteOptions png;
    png.threads = options_.threads;
    png.metadata = hasHead_ ? &head_ : nullptr;
    return EncodeHead(file, shape_, png, nullptr, reason);
  }

  bool WriteStrip(std::FILE* file, size_t i, std::string* reason) override {
    if (png_[i].failed) {
      *reason = "libpng refused (zlib failed)";
      return false;
    }
    return idat_.Put(file, &png_[i], png_.size(), reason);
  }

  bool WriteTail(std::FILE* file, const PngMetadata* metadata, std::string* reason) override {
    PngMetadata before, after;
    if (metadata != nullptr) SplitAtPixels(*metadata, &before, &after);
    try {
      if (!PutTrailer(file, metadata != nullptr ? &after : nullptr, reason)) return false;
    } catch (const std::bad_alloc&) {
      *reason = "out of memory";
      return false;
    }
    return Flushed(file, reason);
  }

 private:
  ImageWriteOptions options_;
  Image shape_;
  std::vector<PngStrip> png_;
  PngMetadata head_;
  bool hasHead_ = false;
  IdatChunks idat_;
};

}  // namespace

std::unique_ptr<StripFormat> PngStrips(const ImageWriteOptions& options, int32_t width,
                                       int32_t height, ColorModel model, int depth) {
  if (options.compression != kDefaultCompression) return nullptr;  // libpng's own, one stream
  return std::make_unique<PngStripFormat>(options, Image::ShapeOnly(width, height, model, depth));
}

bool ReadPngHeader(const std::string& path, PngHeader* header, std::string* error,
                   PngMetadata* metadata) {
  DecodeTarget target;
  target.metadata = metadata;
  const bool ok = OpenAndDecode(path, &target, error);
  *header = target.header;
  return ok;
}

bool WritePng(const std::string& path, const Image& image, std::string* error,
              const PngWriteOptions& options) {
  if (image.empty()) {
    *error = (path == kStdioName ? std::string("cannot write standard output")
                                 : "cannot write '" + path + "'") +
             ": the image has no pixels";
    return false;
  }
  return WriteThrough(
      path,
      [&](std::FILE* file, std::string* reason) { return EncodeTo(file, image, options, reason); },
      error);
}

}  // namespace rawcli
