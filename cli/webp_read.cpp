#include "cli/webp_read.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cli/image_limits.h"
#include "cli/tiff_exif.h"

namespace rawcli {
namespace {

struct DemuxFree {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The "Exif\0\0" that some writers put before the TIFF structure, against the format's rule.
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

std::vector<uint8_t> Chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return {};
  std::vector<uint8_t> bytes(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return bytes;
}

void TakeMetadata(std::span<const uint8_t> file, PngMetadata* m) {
  *m = PngMetadata();
  const WebPData data = {file.data(), file.size()};
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
  if (demux == nullptr) return;
  const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  if ((flags & ICCP_FLAG) != 0) {
    if (std::vector<uint8_t> icc = Chunk(demux.get(), "ICCP"); !icc.empty()) {
      m->icc = PngMetadata::Icc{"ICC profile", std::move(icc)};
    }
  }
  if ((flags & EXIF_FLAG) != 0) {
    m->exif = Chunk(demux.get(), "EXIF");
    if (m->exif.size() >= sizeof kExifPrefix &&
        std::equal(kExifPrefix, kExifPrefix + sizeof kExifPrefix, m->exif.begin())) {
      m->exif.erase(m->exif.begin(), m->exif.begin() + sizeof kExifPrefix);
    }
    // WebP has no resolution of its own; writers put it in the EXIF block.
    m->resolution = ExifResolution(m->exif);
  }
  if ((flags & XMP_FLAG) != 0) m->xmp = Chunk(demux.get(), "XMP ");
}

// libwebp's status in the tool's words; a file cut short reads as one.
std::string StatusWords(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends early";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the WebP file uses a feature this decoder does not support";
    default:
      return "the WebP data is damaged";
  }
}

struct AnimFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The first frame of an animation, composed on its canvas as a viewer shows it first (a frame
// may cover only part of the canvas), with a note that the others were left out. libwebp
// composes into a canvas of its own, so this costs a second copy while it is copied out.
bool DecodeFirstFrame(std::span<const uint8_t> file, Image* image, ReadReport* report,
                      std::string* reason) {
  const WebPData data = {file.data(), file.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemuxPartial(&data, &state));
  if (demux == nullptr || state != WEBP_DEMUX_DONE) {
    *reason = demux != nullptr || state == WEBP_DEMUX_PARSING_HEADER ? "the file ends early"
                                                                     : "the WebP data is damaged";
    return false;
  }
  const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  WebPIterator first;
  if (WebPDemuxGetFrame(demux.get(), 1, &first)) {
    WebPBitstreamFeatures features;
    report->lossless =
        WebPGetFeatures(first.fragment.bytes, first.fragment.size, &features) == VP8_STATUS_OK &&
        features.format == 2;
    WebPDemuxReleaseIterator(&first);
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    *reason = "the WebP decoder failed to start";
    return false;
  }
  options.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, AnimFree> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (decoder == nullptr || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    *reason = "the WebP data is damaged";
    return false;
  }
  try {
    Image out(static_cast<int32_t>(info.canvas_width), static_cast<int32_t>(info.canvas_height),
              ColorModel::kRGBA, 8, Image::kUninitialized);
    std::memcpy(out.Row(0), canvas, out.bytes().size());
    *image = std::move(out);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  report->notes.push_back("the WebP file is an animation of " + std::to_string(frames) +
                          " frames; only the first frame was used");
  return true;
}

}  // namespace

bool ReadWebp(std::span<const uint8_t> file, Image* image, PngMetadata* metadata,
              ReadReport* report, std::string* reason) {
  report->format = FileFormat::kWebp;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    *reason = "the WebP decoder failed to start";
    return false;
  }
  if (VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &config.input);
      status != VP8_STATUS_OK) {
    *reason = StatusWords(status);
    return false;
  }
  const WebPBitstreamFeatures& features = config.input;
  // The header's size, before a byte of pixel memory: a few bytes can declare 16383 x 16383.
  if (TooLargeForUs(static_cast<uint64_t>(features.width),
                    static_cast<uint64_t>(features.height))) {
    *reason = TooLargeReason(static_cast<uint64_t>(features.width),
                             static_cast<uint64_t>(features.height));
    return false;
  }
  report->lossless = features.format == 2;  // 1 lossy, 2 lossless, 0 mixed (animations)
  if (features.has_animation) {
    if (metadata != nullptr) TakeMetadata(file, metadata);
    return DecodeFirstFrame(file, image, report, reason);
  }
  try {
    // Before the pixels: the small blocks it keeps then lie below them in the heap, not
    // between them and the blocks the decoder frees (which the next image then reuses).
    if (metadata != nullptr) TakeMetadata(file, metadata);
    const ColorModel model = features.has_alpha ? ColorModel::kRGBA : ColorModel::kRGB;
    Image out(features.width, features.height, model, 8, Image::kUninitialized);
    // libwebp decodes straight into our pixels: no second copy of the image.
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.Row(0);
    config.output.u.RGBA.stride = static_cast<int>(out.RowBytes());
    config.output.u.RGBA.size = out.bytes().size();
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
      *reason = StatusWords(status);
      return false;
    }
    *image = std::move(out);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  return true;
}

}  // namespace rawcli
