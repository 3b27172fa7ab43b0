// JPEG encoded on several threads. The rows are cut into strips of whole MCU rows, each strip
// is encoded by its own libjpeg compressor with the same settings (quality tables, chroma
// subsampling, the standard Huffman tables) and a restart marker after every MCU row, and the
// strips' entropy-coded data are joined behind one header: a restart resets the DC prediction
// and starts on a byte boundary, so a strip that starts at a restart interval codes exactly as
// it would inside one encoder. The result is a plain baseline JPEG with a restart interval of
// one MCU row, which every decoder reads; its DCT coefficients are those one encoder would make.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/image.h"
#include "cli/image_io.h"

namespace rawcli {

// Encodes an 8-bit grey or RGB image into `out` at options.quality (90 when 0), with the ICC
// profile, EXIF, XMP and resolution of options.metadata, on options.threads threads (0: one a
// processor the process may use). False with the reason in a user's words.
bool EncodeJpeg(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason);

// The same into an open stream, written forward only (a pipe takes it).
bool SaveJpeg(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason);

class StripFormat;
// The same strip by strip (strip_writer.h); nullptr for an image JPEG cannot hold, which the
// whole-image writer refuses in words.
std::unique_ptr<StripFormat> JpegStrips(const ImageWriteOptions& options, int32_t width,
                                        int32_t height, ColorModel model, int depth);

}  // namespace rawcli
