/*
 * Turns an effect's status into text for an error line. StatusWords holds the general sentences
 * and DescribeStatus appends the number. The two functions for particular effects first look for a
 * cause they can name, from the status and the arguments of the run, and hand what remains to
 * DescribeStatus.
 */
#include "cli/status_words.h"

#include "framework/filter_job.h"

namespace rawcli {

std::string StatusWords(int32_t status) {
  switch (status) {
    case 0:
      return "the effect succeeded";
    case rawfx::StatusInvalidArgument:
      return "the source bitmap is missing";
    case rawfx::StatusUnsupportedFormat:
      return "the pixel format is not supported";
    case rawfx::StatusUnsupportedDepth:
      return "only 8 and 16 bits per channel are supported";
  }
  return "the effect failed with an unknown status";
}

std::string DescribeStatus(int32_t status) {
  return StatusWords(status) + " (status " + std::to_string(status) + ")";
}

std::string ReplaceColorStatus(int32_t status, const Tolerance& tolerance, int32_t method,
                               int bitsPerChannel) {
  const std::string code = " (status " + std::to_string(status) + ")";
  if (status == rawfx::StatusUnsupportedFormat) {
    return "the premultiplied layouts are not supported; choose another --layout" + code;
  }
  if (status != rawfx::StatusInvalidArgument) return DescribeStatus(status);
  const std::string shown = "the tolerance " + tolerance.text + (tolerance.percent ? "%" : "");
  if (tolerance.value < 0) return shown + " is below 0" + code;
  if (tolerance.percent) {
    if (tolerance.value > 100) return shown + " is above 100%" + code;
    // A percentage within 0 to 100 cannot be the cause, so the general sentence for the status
    // stands.
    return DescribeStatus(status);
  }
  // The class's own largest distances by method and depth (the Euclidean ones are the roots of
  // 3 x 255^2 and 3 x 65535^2 rounded up); every depth but 8 counts as 16 bits, as there.
  const bool weighted = method != 0;
  const bool eight = bitsPerChannel == 8;
  // The weighted limits are 3 x 255 = 765 and 3 x 65535 = 196605. At 8 bits a tolerance of 500 is
  // reported as above 442 under method 0, but under another method it is below 765 and ends in the
  // general sentence after this test.
  const uint32_t largest = weighted ? (eight ? 765 : 196605) : (eight ? 442 : 113510);
  if (tolerance.value > largest) {
    return shown + " is above " + std::to_string(largest) + ", the largest " +
           (weighted ? "weighted" : "Euclidean") + " distance between " +
           (eight ? "8-bit" : "16-bit") + " colours" + code;
  }
  return DescribeStatus(status);
}

std::string SelectiveColorStatus(int32_t status) {
  if (status == rawfx::StatusInvalidArgument) {
    return "the effect has no colour to keep (status " + std::to_string(status) + ")";
  }
  return DescribeStatus(status);
}

}  // namespace rawcli
