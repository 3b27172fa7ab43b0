// TIFF written by libtiff, its strips compressed on several threads: each strip of rows is
// run through the horizontal predictor and deflated on its own (a TIFF strip is its own zlib
// stream, so nothing joins them), and libtiff lays the compressed strips out as raw strips
// behind the tags. The file is made whole in memory: libtiff seeks back to finish its
// directory, which a pipe cannot take.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/image.h"
#include "cli/image_io.h"

namespace rawcli {

// Encodes an 8- or 16-bit grey, grey+alpha, RGB or RGBA image (alpha as unassociated extra
// samples) into `out` with the resolution, ICC profile, XMP, ImageDescription and EXIF of
// options.metadata, on options.threads threads (0: one a processor the process may use). The strips
// do not depend on the thread count. False with the reason in a user's words.
bool EncodeTiff(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason);

// The same into an open stream, written forward only.
bool SaveTiff(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason);

class StripFormat;
// The same strip by strip (strip_writer.h).
std::unique_ptr<StripFormat> TiffStrips(const ImageWriteOptions& options, int32_t width,
                                        int32_t height, ColorModel model, int depth);

}  // namespace rawcli
