// The histogram and range scans of channel_scan.h on the engine's threads. The tone effects'
// tables depend on the whole image, so its rows are scanned before the tables exist; counted on
// the calling thread alone, the scan took longer than the engine's whole table application.
//
// The route is RunRows, which every engine offers and which returns when all rows are done: a
// scan job (the header filled here from the source record, the destination being the source,
// which the workers never write) and one scan worker, a RowWorker that feeds its rows to one
// of the accumulators of channel_scan_rows.h in its own frame and, after its last row, adds
// what it gathered into one of the job's partial results. Which partial is the worker's comes
// from a ticket (one atomic increment per worker call) modulo the number of partials, and the
// adds are atomic: two workers that share a partial, at the same time or one after the other,
// never lose a count, whatever split the engine chose, however many ranges it made and on
// however many threads. The calling thread then combines the partials. Sums modulo 2^32, minima
// and maxima do not depend on order or grouping, so the result is the one-pass scan's exactly.
// The partials only spread the adds over several copies so that workers finishing together
// rarely meet on one; they are bounded and live in the scan job in the caller's frame, and
// nothing comes from the heap.
//
// The engine's status word, Busy and Progress: the scan is part of an operation that writes no
// status on success, so the status word is kept as it was across RunRows; the scan job is not
// an asynchronous run, so it appears neither in Busy nor in Progress, and Cancel does not reach
// it (as a scan on the calling thread could not be cancelled either).
//
// When the engine did not run every row exactly once (rowsDone differs from height: it refused
// the job, or the run was cancelled), the partials are dropped and the image is scanned on the
// calling thread instead: the effect still gets the right tables from any engine.
#pragma once

#include <cstdint>

#include "effects/lookup/channel_scan.h"
#include "framework/filter_engine.h"
#include "framework/records.h"

namespace rawfx {

// The partial results a scan job keeps (3 KiB each for histograms).
constexpr int32_t kScanPartials = 16;

// Whether a scan of this source goes to the engine of `base`: there is one with a RunRows
// slot, and the source has pixels of 8 or 16 bits, the depths RunRows accepts. Other depths
// are scanned here, as before, and refused afterwards by the table operation.
bool ScansOnEngine(const FilterBase* base, const RawBitmapRecord& source);

// As ChannelHistograms, ChannelRanges8 and ChannelRanges16, on the engine's threads where
// ScansOnEngine holds and the engine runs every row, else on the calling thread. base may be
// null.
void ScanHistograms(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                    Histograms& histograms);
void ScanRanges8(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                 ChannelRange (&ranges)[3]);
void ScanRanges16(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                  ChannelRange (&ranges)[3]);

}  // namespace rawfx
