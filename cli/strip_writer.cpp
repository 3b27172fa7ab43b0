#include "cli/strip_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "cli/jpeg_write.h"
#include "cli/output_file.h"
#include "cli/png_io.h"
#include "cli/strip_threads.h"
#include "cli/tiff_write.h"

namespace rawcli {
namespace {

// Result bands waiting for the encoder: the effect runs at most this many ahead of it.
constexpr size_t kBandsAhead = 2;

// The rows encoded at once: strips up to this many bytes of rows, one for each encoder thread
// at most. One strip at a time leaves the encoding to one thread, slower than the decoder; a
// strip for every thread holds a quarter of a PNG (whose writer cuts four strips a thread)
// twice over. Measured with 11 threads: 8192 x 8192 PNG photographs keep pace with the
// decoder in batches of four of their 6 MiB strips, and 4096 x 4096 TIFFs, whose deflate with
// the predictor is the slowest stage, need all eleven of their 1 MiB strips at once (0.66 s
// whole, 1.17 s in batches of four).
constexpr size_t kBatchBytes = size_t{24} << 20;

}  // namespace

void StripFormat::EncodeFrom(size_t i, const Image& block, int32_t top) {
  const int32_t from = std::max(0, strips_[i].firstRow - RowsAbove());
  Image rows(block.width(), strips_[i].endRow - from, block.model(), block.depth(),
             Image::kUninitialized);
  std::memcpy(rows.Row(0), block.Row(from - top), rows.bytes().size());
  Encode(i, rows);
}

std::unique_ptr<StripFormat> StripFormatFor(const ImageWriteOptions& options, int32_t width,
                                            int32_t height, ColorModel model, int depth) {
  switch (options.format) {
    case FileFormat::kPng:
      return PngStrips(options, width, height, model, depth);
    case FileFormat::kJpeg:
      return JpegStrips(options, width, height, model, depth);
    case FileFormat::kTiff:
      return TiffStrips(options, width, height, model, depth);
    case FileFormat::kWebp:
      return nullptr;
  }
  return nullptr;
}

StreamedWrite::StreamedWrite(std::unique_ptr<StripFormat> format, const ImageWriteOptions& options,
                             const std::string& path, const PngMetadata* header)
    : format_(std::move(format)),
      threads_(EncoderThreads(options.threads)),
      path_(path),
      // What reached standard output, a pipe or a device cannot be taken back, so a damaged
      // input must be found before anything is sent there.
      streaming_(format_->Streams() && header != nullptr && !WrittenAsIs(path)) {
  if (streaming_) format_->StartWith(header);
  thread_ = std::thread([this] {
    if (!streaming_) {
      std::string unused;
      Encode(nullptr, &unused);
      return;
    }
    // The file is written from this thread, into a temporary that only a completed run
    // renames into place: a failed one (the encoder's reason then "rawfx stopped") removes it.
    const bool ok = WriteThrough(
        path_, [&](std::FILE* file, std::string* reason) { return Encode(file, reason); },
        &writeError_);
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = ok;
    stopped_ = true;
    wake_.notify_all();
  });
}

StreamedWrite::~StreamedWrite() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StreamedWrite::Put(Image rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [&] { return queue_.size() < kBandsAhead || outOfMemory_ || stopped_; });
  if (outOfMemory_ || stopped_) return;  // Finish reports it
  queue_.push_back(std::move(rows));
  wake_.notify_all();
}

bool StreamedWrite::Encode(std::FILE* file, std::string* reason) {
  try {
    if (file != nullptr && !format_->WriteHead(file, reason)) return false;
    for (;;) {
      Image band;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) {
          if (final_ == nullptr && file != nullptr) {
            *reason = "rawfx stopped";  // never shown: the run reports its own failure
            return false;
          }
          lock.unlock();
          return EncodeReady(true, file, reason) &&
                 (file == nullptr || format_->WriteTail(file, final_, reason));
        }
        band = std::move(queue_.front());
        queue_.pop_front();
        wake_.notify_all();
      }
      if (rowBytes_ == 0) {
        rowBytes_ = band.RowBytes();
        const StripFormat::Strip& first = format_->strips().front();
        const int32_t stripRows = first.endRow - first.firstRow;
        const size_t stripBytes = static_cast<size_t>(stripRows) * rowBytes_;
        batch_ = std::clamp<size_t>(kBatchBytes / std::max<size_t>(stripBytes, 1), 1,
                                    static_cast<size_t>(threads_));
      }
      if (pendingRows_ + band.height() > pending_.height()) {
        // Room for a batch of strips, the rows above the first and the band that completes the
        // last: what the rows left over after a batch and the next bands come to.
        const StripFormat::Strip& first = format_->strips().front();
        const int32_t wanted = format_->RowsAbove() + 2 * band.height() +
                               static_cast<int32_t>(batch_) * (first.endRow - first.firstRow);
        Image grown(band.width(), std::max(wanted, pendingRows_ + band.height()), band.model(),
                    band.depth(), Image::kUninitialized);
        if (pendingRows_ > 0) {
          std::memcpy(grown.Row(0), pending_.Row(0), static_cast<size_t>(pendingRows_) * rowBytes_);
        }
        pending_ = std::move(grown);
      }
      std::memcpy(pending_.Row(pendingRows_), band.Row(0), band.bytes().size());
      pendingRows_ += band.height();
      band = Image();
      if (!EncodeReady(false, file, reason)) return false;
    }
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(mutex_);
    outOfMemory_ = true;
    wake_.notify_all();
    *reason = "out of memory";
    return false;
  }
}

bool StreamedWrite::EncodeReady(bool all, std::FILE* file, std::string* reason) {
  const std::vector<StripFormat::Strip>& strips = format_->strips();
  const int32_t above = format_->RowsAbove();
  const int32_t have = pendingTop_ + pendingRows_;
  size_t end = nextStrip_;
  while (end < strips.size() && strips[end].endRow <= have) ++end;
  if (end == nextStrip_ || (!all && end - nextStrip_ < batch_)) return true;
  const size_t first = nextStrip_;
  RunStrips(end - first, threads_,
            [&](size_t k) { format_->EncodeFrom(first + k, pending_, pendingTop_); });
  nextStrip_ = end;
  if (file != nullptr) {
    for (size_t i = first; i < end; ++i) {
      if (!format_->WriteStrip(file, i, reason)) return false;
    }
  }
  // The rows that no strip still to come reads go.
  const int32_t keepFrom =
      nextStrip_ < strips.size() ? std::max(0, strips[nextStrip_].firstRow - above) : have;
  const int32_t dropped = keepFrom - pendingTop_;
  if (dropped > 0 && dropped < pendingRows_) {
    std::memmove(pending_.Row(0), pending_.Row(dropped),
                 static_cast<size_t>(pendingRows_ - dropped) * rowBytes_);
  }
  pendingRows_ -= dropped;
  pendingTop_ = keepFrom;
  return true;
}

std::string StreamedWrite::OutOfMemory() const {
  return "cannot write " +
         (path_ == kStdioName ? std::string("standard output") : "'" + path_ + "'") +
         ": out of memory";
}

bool StreamedWrite::Finish(const PngMetadata* metadata, std::string* error) {
  static const PngMetadata kNone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    final_ = metadata != nullptr ? metadata : &kNone;
  }
  wake_.notify_all();
  thread_.join();
  if (streaming_) {
    if (written_) return true;
    *error = outOfMemory_ ? OutOfMemory() : writeError_;
    return false;
  }
  if (outOfMemory_ || nextStrip_ != format_->strips().size()) {
    *error = OutOfMemory();
    return false;
  }
  return WriteThrough(
      path_,
      [&](std::FILE* file, std::string* reason) { return format_->Save(file, metadata, reason); },
      error);
}

void ResultRows::Take(Image rows) {
  std::string notes;
  FitToFormat(&rows, options_.format, depth_, &notes);
  if (filled_ == 0) {
    fitNotes_ = notes;
    if (auto format = StripFormatFor(options_, rows.width(), height_, rows.model(), rows.depth())) {
      // What the metadata holds now is what the input had before its pixels.
      static const PngMetadata kNone;
      const PngMetadata* header = nullptr;
      if (headerKnown_) header = options_.metadata != nullptr ? options_.metadata : &kNone;
      writer_ = std::make_unique<StreamedWrite>(std::move(format), options_, path_, header);
    } else {
      whole_ = Image(rows.width(), height_, rows.model(), rows.depth(), Image::kUninitialized);
    }
  }
  const int32_t top = filled_;
  filled_ += rows.height();
  if (writer_) {
    writer_->Put(std::move(rows));
  } else {
    std::memcpy(whole_.Row(top), rows.Row(0), rows.bytes().size());
  }
}

bool ResultRows::Write(std::string* error) {
  return writer_ ? writer_->Finish(options_.metadata, error)
                 : WriteImage(path_, whole_, error, options_);
}

}  // namespace rawcli
