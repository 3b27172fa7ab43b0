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

}  // namespace rawcli
