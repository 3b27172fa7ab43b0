// MIN and MAX against an independent implementation: OpenCV's erosion and dilation with a
// 3x3 rectangle. (MEDIAN has no such peer: OpenCV's median takes the fifth smallest of nine
// values, this filter the sixth.)
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "rank_order_test_support.h"

namespace rank_order_test {
namespace {

TEST(RankOrderAgainstOpenCV, MinIsErosionMaxIsDilation) {
  std::mt19937 rng(42);
  const cv::Mat rect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  struct Shape {
    int32_t width, height, channels;
  };
  const Shape shapes[] = {{3, 3, 4}, {67, 29, 4}, {200, 40, 3}, {33, 17, 1}, {128, 9, 2}};
  for (const Shape& s : shapes) {
    for (int32_t valueBytes : {1, 2}) {
      for (int32_t type : {rawfx::kRankOrderMin, rawfx::kRankOrderMax}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels
                                          << " bytes " << valueBytes << " type " << type);
        Image src(s.width, s.height, s.channels, valueBytes, 2 * valueBytes);
        FillRandom(src, rng);
        Image dst(s.width, s.height, s.channels, valueBytes);
        // No kept channel: OpenCV filters alpha like every other channel.
        Job job(src, dst, type, kNoAlpha);
        job.Run(&rawfx::RankOrderRows);

        const int cvType = CV_MAKETYPE(valueBytes == 1 ? CV_8U : CV_16U, s.channels);
        const cv::Mat in(s.height, s.width, cvType, src.Pixels(), size_t(src.rowBytes));
        cv::Mat peer;
        if (type == rawfx::kRankOrderMin) {
          cv::erode(in, peer, rect);
        } else {
          cv::dilate(in, peer, rect);
        }
        // Interior pixels have the full 3x3 window in both; the border is compared too,
        // since OpenCV's default border value never wins a minimum or a maximum.
        const cv::Mat ours(s.height, s.width, cvType, dst.Pixels(), size_t(dst.rowBytes));
        for (int32_t y = 0; y < s.height; ++y) {
          const size_t rowBytes = size_t(s.width) * s.channels * valueBytes;
          ASSERT_EQ(0, std::memcmp(ours.ptr(y), peer.ptr(y), rowBytes)) << "row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rank_order_test
