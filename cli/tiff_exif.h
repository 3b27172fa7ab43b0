// EXIF between its block (a TIFF structure: a header, a first IFD of descriptive tags and the
// Exif, GPS and interoperability IFDs it points to) and the places formats keep it. A TIFF file
// holds EXIF in its own first IFD, beside the tags that lay out its pixels; libvips 8.14 reads
// and writes none of it there, so the TIFF side is ours. WebP has no resolution field: the
// resolution lives in its EXIF block's first IFD.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/input_file.h"
#include "cli/png_io.h"

namespace rawcli {

// Reads `size` bytes at `offset` of a TIFF structure into `out`; false past its end.
using ByteReader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;
ByteReader ReaderOf(std::span<const uint8_t> bytes);
// Reads an open file by offset (it must outlive the reader); a file is not read whole for a
// few hundred bytes of tags.
ByteReader ReaderOfFile(int descriptor);
// The input's descriptor for a regular file, else the bytes ReadAll took.
ByteReader ReaderOf(const InputFile& input);

// The EXIF block of a TIFF file: the descriptive tags of its first IFD (maker, model, artist,
// copyright, software, time, orientation) and the Exif and GPS IFDs it points to. Empty when
// the file holds nothing beyond the default orientation, or is not a classic TIFF. Damaged
// parts are left out; the pixels are libvips' to refuse.
std::vector<uint8_t> ExifOfTiff(const ByteReader& file);

// Adds the descriptive tags and sub-IFDs of `exif` to the first IFD of the TIFF file in `tiff`,
// the tags the file already sets (orientation, resolution) as they are: the new IFD and its
// values go into `tail`, to be written after the file, and the header in `tiff` is changed to
// point at it. False with the reason when the TIFF cannot take them (BigTIFF, beyond 4 GB).
// An `exif` that does not parse adds nothing.
bool AddExifToTiff(std::span<const uint8_t> exif, std::span<uint8_t> tiff,
                   std::vector<uint8_t>* tail, std::string* reason);

// The resolution the first IFD of `exif` states, in pixels per metre (pHYs), when it has one.
std::optional<PngMetadata::Resolution> ExifResolution(std::span<const uint8_t> exif);

// `exif` with the resolution `r` in its first IFD (a block of only that when `exif` is empty or
// does not parse). The thumbnail IFD that may follow is left out: it shows the image before
// the effect.
std::vector<uint8_t> ExifWithResolution(std::span<const uint8_t> exif,
                                        const PngMetadata::Resolution& r);

}  // namespace rawcli
