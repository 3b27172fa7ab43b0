// The tables of ContrastStretchEffectRaw: one per colour channel, mapping the channel's range
// in the image linearly onto 0..full scale.
#pragma once

#include <cstdint>

#include "effects/lookup/channel_scan.h"
#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "framework/records.h"

namespace rawfx {

// Allocates three tables (256 bytes for an 8-bit source, wideTables 0; 65536 16-bit entries
// for any other depth, wideTables 1) and fills them from the source's channel ranges, found
// on the engine of `scanEngine` (null: on the calling thread; engine_scans.h). False when the
// heap refused a table: then no table is left allocated and the pointers are null.
bool BuildStretchTables(const RawBitmapRecord& source, LookupTablesJob& job,
                        FilterBase* scanEngine = nullptr);

// Find the ranges and fill the tables the job points to: red, green, blue for a colour layout,
// only red (from the grey channel) for one or two channels.
void ScanChannelRanges8(const RawBitmapRecord& source, LookupTablesJob& job,
                        FilterBase* scanEngine = nullptr);
void ScanChannelRanges16(const RawBitmapRecord& source, LookupTablesJob& job,
                         FilterBase* scanEngine = nullptr);

// Entry v: output.high from input.high up, output.low up to input.low, and between them
// v x slope + offset in double precision, truncated.
void StretchTable8(ChannelRange input, ChannelRange output, uint8_t* table);
void StretchTable16(ChannelRange input, ChannelRange output, uint16_t* table);

}  // namespace rawfx
