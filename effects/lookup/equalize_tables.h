// The tables of EqualizeEffectRaw: one 256-entry byte table per colour channel, mapping each
// value to 255 times the share of pixels whose value is at most that value.
#pragma once

#include <cstdint>

#include "effects/lookup/channel_scan.h"
#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "framework/records.h"

namespace rawfx {

// Fills the three tables the job already points to (only redTable for one or two channels)
// from the histograms of the source, counted on the engine of `scanEngine` (null: on the
// calling thread; engine_scans.h). Allocates nothing: the histograms live in this frame.
void BuildEqualizeTables(const RawBitmapRecord& source, ByteTablesJob& job,
                         FilterBase* scanEngine = nullptr);

// Single precision throughout: scale = 255 / pixelCount, then a running sum of count x scale.
// pixelCount is width x height; an empty image makes every entry 0.
void EqualizeTable(const uint32_t (&histogram)[256], int64_t pixelCount, uint8_t* table);

}  // namespace rawfx
