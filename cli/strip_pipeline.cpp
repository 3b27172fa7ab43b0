#include "cli/strip_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "cli/options.h"

namespace rawcli {
namespace {

// Bands of the source's size (RowSource::BandBytes), 4 MiB unless it reads faster in others
// (128 rows of 8192 8-bit RGBA pixels). Measured on 8192 x 8192 RGBA PNG photographs, 11
// threads: 1.82 s in 4 MiB bands, 2.2 s in 1 MiB ones, where the effect's calls (one a band,
// waking every engine thread) compete with libpng's decoding on this process's own thread.
// Each band in flight is held several times over (decoded, the strip with its halo, the
// bitmaps, the result), so larger bands only cost memory.
constexpr int32_t kMinStripRows = 16;

// Decoded bands waiting for the effect: the decoder runs at most this many ahead.
constexpr size_t kBandsAhead = 2;

// The decoding thread and the bands it hands over, in order.
class BandReader {
 public:
  BandReader(RowSource& source, int32_t stripRows) : source_(source), rows_(stripRows) {
    thread_ = std::thread([this] { Decode(); });
  }
  ~BandReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  // The next band; nullopt when the decoder failed (`reason` set). Called once for each band.
  std::optional<Image> Next(std::string* reason) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return !bands_.empty() || failed_; });
    if (!bands_.empty()) {
      Image band = std::move(bands_.front());
      bands_.pop_front();
      wake_.notify_all();
      return band;
    }
    *reason = reason_;
    return std::nullopt;
  }

 private:
  void Decode() {
    std::string reason;
    bool ok = true;
    try {
      for (int32_t top = 0; ok && top < source_.height(); top += rows_) {
        Image band = source_.Band(std::min(rows_, source_.height() - top));
        ok = source_.Read(&band, &reason);
        if (!ok) break;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return bands_.size() < kBandsAhead || stopping_; });
        if (stopping_) return;
        bands_.push_back(std::move(band));
        wake_.notify_all();
      }
    } catch (const std::bad_alloc&) {
      ok = false;
      reason = "out of memory";
    }
    if (ok) return;
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    reason_ = reason;
    wake_.notify_all();
  }

  RowSource& source_;
  const int32_t rows_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Image> bands_;
  bool stopping_ = false;
  bool failed_ = false;
  std::string reason_;
  std::thread thread_;
};

// Rows [first, end) of `band` copied to `out` from row `at` on.
void CopyRows(const Image& band, int32_t first, int32_t end, Image* out, int32_t at) {
  if (end > first) {
    std::memcpy(out->Row(at), band.Row(first), static_cast<size_t>(end - first) * band.RowBytes());
  }
}

std::optional<int64_t> FixedStripRows() {
  const char* fixed = std::getenv("RAWFX_STRIP_ROWS");
  return fixed != nullptr ? ParseInteger(fixed, 0, INT32_MAX) : std::nullopt;
}

}  // namespace

bool StripsAllowed() { return FixedStripRows().value_or(1) != 0; }

int32_t StripRowsFor(const RowSource& source) {
  if (const auto rows = FixedStripRows(); rows && *rows > 0) return static_cast<int32_t>(*rows);
  const size_t rowBytes = static_cast<size_t>(source.width()) *
                          static_cast<size_t>(ChannelsOf(source.model())) *
                          (source.depth() == 16 ? 2 : 1);
  const size_t rows = rowBytes == 0 ? kMinStripRows : source.BandBytes() / rowBytes;
  return static_cast<int32_t>(std::clamp<size_t>(rows, kMinStripRows, INT32_MAX));
}

StreamOutcome RunOnStrips(EffectInstance& effect, RowSource& source, int32_t stripRows,
                          const TakeRows& take, std::vector<double>* callMs, std::string* reason) {
  int32_t halo = 0;
  effect.RunsOnStrips(&halo);
  // A band must hold the halo that the next band's first row looks at.
  stripRows = std::max(stripRows, std::max(halo, 1));
  const int32_t height = source.height();
  BandReader reader(source, stripRows);
  std::optional<Image> current = reader.Next(reason);
  if (!current) return StreamOutcome::kReadFailed;
  Image above;  // the last `halo` rows of the band before
  for (int32_t top = 0; top < height; top += stripRows) {
    const int32_t rows = current->height();
    std::optional<Image> next;
    if (top + rows < height) {
      next = reader.Next(reason);
      if (!next) return StreamOutcome::kReadFailed;
    }
    // The strip: the halo above (where the image has rows there), the band, the halo below;
    // without a halo, the band itself.
    const int32_t haloAbove = std::min(halo, top);
    const int32_t haloBelow = next ? std::min(halo, next->height()) : 0;
    Image strip;
    if (halo == 0) {
      strip = std::move(*current);
    } else {
      strip = source.Band(haloAbove + rows + haloBelow);
      CopyRows(above, above.height() - haloAbove, above.height(), &strip, 0);
      CopyRows(*current, 0, rows, &strip, haloAbove);
      if (next) CopyRows(*next, 0, haloBelow, &strip, haloAbove + rows);
      above = source.Band(std::min(halo, rows));
      CopyRows(*current, rows - above.height(), rows, &above, 0);
    }
    current.reset();

    Image out;
    try {
      if (!effect.RunStrip(std::move(strip), top - haloAbove, &out, callMs, reason)) {
        return StreamOutcome::kEffectFailed;
      }
    } catch (const std::bad_alloc&) {
      *reason = "out of memory: the result could not be allocated";
      return StreamOutcome::kEffectFailed;
    }
    if (out.height() == rows) {
      take(std::move(out));
    } else {
      Image own(out.width(), rows, out.model(), out.depth(), Image::kUninitialized);
      CopyRows(out, haloAbove, haloAbove + rows, &own, 0);
      out = Image();
      take(std::move(own));
    }
    current = std::move(next);
  }
  return StreamOutcome::kDone;
}

}  // namespace rawcli
