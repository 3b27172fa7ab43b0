// A whole process run strip by strip: for an effect whose result rows depend only on nearby
// source rows, the image is decoded a band at a time on one thread while the effect runs on
// the bands already decoded (each band its own source bitmap, through the host as a whole
// image is), so that the decoded picture is never in memory whole beside the result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/effect_runner.h"
#include "cli/image.h"
#include "cli/row_source.h"

namespace rawcli {

// RAWFX_STRIP_ROWS, a setting for tests and measurements that users need not know: a whole
// number of 1 or more fixes the rows decoded and run at once (tests run small images over
// many strip boundaries with it), 0 runs every image whole, as --time and --repeat do, so
// that a streamed result can be compared with the whole-image one from the same build.
bool StripsAllowed();
// The rows decoded and run at once: RAWFX_STRIP_ROWS's, else bands of about 8 MiB.
int32_t StripRowsFor(const RowSource& source);

enum class StreamOutcome {
  kDone,
  kReadFailed,    // the file: `reason` in the decoder's words, for "cannot read 'PATH': ..."
  kEffectFailed,  // the effect or the host: `reason` as EffectInstance::Run gives it
};

// The result's rows, in order from the first, a band at a time.
using TakeRows = std::function<void(Image rows)>;

// Runs `effect` over every row of `source`, `stripRows` rows a call, handing the result's
// rows to `take` (the input's channels and depth, or the 8-bit grey mask of
// GenerateBackgroundMask): the same pixels as one call on the whole image. `callMs` gets the
// duration of each call. Every row of the file is decoded before kDone, so a file damaged in
// its last rows is refused.
StreamOutcome RunOnStrips(EffectInstance& effect, RowSource& source, int32_t stripRows,
                          const TakeRows& take, std::vector<double>* callMs, std::string* reason);

}  // namespace rawcli
