#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/errno_words.h"
#include "cli/vips_io.h"

namespace rawcli {
namespace {

// libtiff seeks back to finish each directory, and a libvips target on a pipe cannot seek: a
// TIFF sent to one arrives as its first 12 bytes (or fails as "Maximum TIFF file size
// exceeded"). It seeks by offsets from the start of the file, so a regular file already
// written into (`{ head; rawfx ...; } > f`) or opened to append would be spoilt as well. The
// JPEG and WebP encoders only ever write forward.
bool TakesSeeks(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
}

// A file without a name in the temporary folder, gone with its descriptor whatever ends the
// run; -1 where the file system has no such files.
int OpenScratch() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const uint8_t* data, size_t size, std::string* reason) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = ErrnoWords(errno);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sends what the encoder put into the scratch file on to `fd`, from the start.
bool CopyScratch(int scratch, int fd, std::string* reason) {
  if (lseek(scratch, 0, SEEK_SET) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  std::vector<uint8_t> chunk(size_t{1} << 20);
  for (;;) {
    const ssize_t n = read(scratch, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = ErrnoWords(errno);
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(fd, chunk.data(), static_cast<size_t>(n), reason)) return false;
  }
}

}  // namespace

bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  if (!StartVips(reason)) return false;
  if (std::fflush(file) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  // Wraps the pixels without copying them; libvips only reads them.
  VipsHandle in(vips_image_new_from_memory(
      image.bytes().data(), image.bytes().size(), image.width(), image.height(), image.channels(),
      image.depth() == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR));
  if (!in) {
    *reason = VipsReason();
    return false;
  }
  const bool gray = IsGray(image.model());
  const bool wide = image.depth() == 16;
  in->Type = gray ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                  : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  if (options.metadata != nullptr) PutVipsMetadata(in.get(), *options.metadata, options.format);
  // A TIFF for a stream that cannot take its seeks is made whole in a scratch file (or, where
  // there is none, in memory: an encoded copy is far smaller than the pixels) and then sent.
  const int fd = fileno(file);
  const bool direct = options.format != FileFormat::kTiff || TakesSeeks(fd);
  const int scratch = direct ? -1 : OpenScratch();
  struct ScratchCloser {
    int fd;
    ~ScratchCloser() {
      if (fd >= 0) close(fd);
    }
  } scratchCloser{scratch};
  std::unique_ptr<VipsTarget, Unref> target(direct         ? vips_target_new_to_descriptor(fd)
                                            : scratch >= 0 ? vips_target_new_to_descriptor(scratch)
                                                           : vips_target_new_to_memory());
  if (!target) {
    *reason = VipsReason();
    return false;
  }
  int status = -1;
  switch (options.format) {
    case FileFormat::kJpeg:
      status = vips_jpegsave_target(in.get(), target.get(), "Q",
                                    options.quality > 0 ? options.quality : kDefaultJpegQuality,
                                    nullptr);
      break;
    case FileFormat::kTiff:
      // Deflate with the horizontal predictor: lossless at both depths, and what photographers'
      // tools read everywhere.
      status = vips_tiffsave_target(in.get(), target.get(), "compression",
                                    VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "predictor",
                                    VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
      break;
    case FileFormat::kWebp: {
      // As in ImageMagick, quality 100 asks for the lossless coder.
      const int quality = options.quality > 0 ? options.quality : kDefaultWebpQuality;
      status = vips_webpsave_target(in.get(), target.get(), "Q", quality, "lossless",
                                    quality == 100 ? TRUE : FALSE, nullptr);
      break;
    }
    case FileFormat::kPng:
      break;
  }
  if (status != 0) {
    *reason = VipsReason();
    return false;
  }
  if (direct) return true;
  if (scratch >= 0) return CopyScratch(scratch, fd, reason);
  VipsBlob* blob = nullptr;
  g_object_get(target.get(), "blob", &blob, nullptr);
  size_t size = 0;
  const void* data = blob != nullptr ? vips_blob_get(blob, &size) : nullptr;
  const bool sent =
      data != nullptr && WriteAll(fd, static_cast<const uint8_t*>(data), size, reason);
  if (blob != nullptr) vips_area_unref(VIPS_AREA(blob));
  if (data == nullptr) *reason = "libvips returned no data";
  return sent;
}

}  // namespace rawcli
