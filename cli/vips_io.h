// The libvips side of the formats it reads and writes for us (JPEG, TIFF, WebP): starting
// the library, its error messages in one line, and moving pixels and metadata between its
// images and ours.
#pragma once

#include <vips/vips.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/image.h"
#include "cli/image_io.h"
#include "cli/png_io.h"

namespace rawcli {

// libvips starts once per process; a failure to start is reported by every later call.
bool StartVips(std::string* reason);

// The message libvips left, in one line, and the buffer cleared for the next call.
std::string VipsReason();
// The same for a failed read, in the tool's words where the message says what a user can act
// on ("the file ends early", "the JPEG data is damaged (...)").
std::string VipsReadReason(FileFormat format);

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using VipsHandle = std::unique_ptr<VipsImage, Unref>;

// Copies the decoded pixels band by band of rows, in the order a sequential loader makes
// them, straight into the image, and the metadata into `metadata` (when given).
bool ReadVips(VipsImage* in, Image* image, PngMetadata* metadata, std::string* reason);

// Decodes a JPEG or TIFF from `source` through that format's loader alone, refusing a damaged
// file at the decoder's first warning; CMYK is converted to sRGB and a multi-page file is
// read at its first page, each with a note in `report`.
bool ReadVipsSource(VipsSource* source, FileFormat format, Image* image, PngMetadata* metadata,
                    ReadReport* report, std::string* reason);

// Encodes `image` in options.format (JPEG, TIFF or WebP) into an open stream.
bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason);

// The metadata libvips attaches to an image, and back (vips_metadata.cpp).
void TakeVipsMetadata(VipsImage* image, PngMetadata* m);
void PutVipsMetadata(VipsImage* image, const PngMetadata& m, FileFormat format);

}  // namespace rawcli
