// The memory limit every effect row stands beside: the image copied in stripes on as many of
// OpenCV's threads as the row uses (four stripes a thread, so that no thread waits on one
// slow stripe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>

namespace rawfx_bench {

inline void StripedMemcpy(uint8_t* dst, const uint8_t* src, size_t bytes, int threads) {
  const int stripes = threads * 4;
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s) {
      const size_t first = bytes * s / stripes, end = bytes * (s + 1) / stripes;
      std::memcpy(dst + first, src + first, end - first);
    }
  });
}

}  // namespace rawfx_bench
