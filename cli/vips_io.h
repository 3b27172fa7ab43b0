// The libvips side of the formats it reads for us (JPEG, TIFF): starting the library, its error
// messages in one line, and moving the pixels and metadata of its images into ours. The tool
// writes every format with its own encoders (image_io.cpp says why).
#pragma once

#include <vips/vips.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/image.h"
#include "cli/image_io.h"
#include "cli/input_file.h"
#include "cli/png_io.h"
#include "cli/row_source.h"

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

// A source over the input: its descriptor for a regular file, else the bytes ReadAll took.
std::unique_ptr<VipsSource, Unref> VipsSourceOf(const InputFile& input);

// Opens a JPEG or TIFF from `source` through that format's loader alone, for sequential
// reading (the header and metadata are read, the pixels when asked for); nullptr with the
// reason in the tool's words.
VipsHandle LoadVipsSource(VipsSource* source, FileFormat format, std::string* reason);

// Decodes a JPEG or TIFF from `source` through that format's loader alone, refusing a damaged
// file at the decoder's first warning; CMYK is converted to sRGB and a multi-page file is
// read at its first page, each with a note in `report`.
bool ReadVipsSource(VipsSource* source, FileFormat format, Image* image, PngMetadata* metadata,
                    ReadReport* report, std::string* reason);

// The same a band of rows at a time (row_source.h): the header, the checks and the metadata
// here, the pixels as the source is read. The source keeps `input`, which libvips reads.
std::unique_ptr<RowSource> OpenVipsRows(std::unique_ptr<InputFile> input, FileFormat format,
                                        PngMetadata* metadata, ReadReport* report,
                                        std::string* reason);

// The metadata libvips attaches to an image it read (vips_metadata.cpp).
void TakeVipsMetadata(VipsImage* image, PngMetadata* m);

}  // namespace rawcli
