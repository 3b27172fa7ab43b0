#include "effects/lookup/stretch_tables.h"

#include <algorithm>

#include "effects/lookup/engine_scans.h"
#include "effects/lookup/table_cleanup.h"
#include "effects/lookup/table_entry.h"

namespace rawfx {
namespace {

struct Line {
  double slope;
  double offset;
};

// Both differences are formed in 64 bits before they become doubles, so no pair of 32-bit
// bounds can overflow; for the ranges the operations pass the values are those of 32-bit
// arithmetic.
Line LineThrough(ChannelRange input, ChannelRange output) {
  if (input.high == input.low) return Line{0.0, 0.0};
  const double slope = static_cast<double>(int64_t{output.high} - output.low) /
                       static_cast<double>(int64_t{input.high} - input.low);
  return Line{slope, static_cast<double>(output.low) - static_cast<double>(input.low) * slope};
}

// The entries strictly between low and high lie inside the output range for the ranges the
// operations pass; TableEntry keeps any other range defined as well (a NaN or an infinity can
// not reach an integer conversion). The two end values keep their low bits.
//
// Entry v is output.high from input.high up (first: it wins where the bounds cross, as for a
// channel never seen, {full scale, 0}), else output.low up to input.low, else the line. The
// table is filled in those three runs rather than by a test per entry (0.21 ms down to 0.16
// for three 65536-entry tables); every entry of the line is the same double product and sum.
template <class Entry>
void StretchTable(ChannelRange input, ChannelRange output, Entry fullScale, Entry* table) {
  const Line line = LineThrough(input, output);
  const int64_t entries = int64_t{fullScale} + 1;
  const int64_t highFrom = std::clamp<int64_t>(input.high, 0, entries);
  const int64_t lineFrom = std::clamp<int64_t>(int64_t{input.low} + 1, 0, highFrom);
  std::fill(table, table + lineFrom, static_cast<Entry>(output.low));
  for (int64_t v = lineFrom; v < highFrom; ++v) {
    table[v] = TableEntry<Entry>(static_cast<double>(v) * line.slope + line.offset, fullScale);
  }
  std::fill(table + highFrom, table + entries, static_cast<Entry>(output.high));
}

}  // namespace

void StretchTable8(ChannelRange input, ChannelRange output, uint8_t* table) {
  StretchTable<uint8_t>(input, output, 255, table);
}

void StretchTable16(ChannelRange input, ChannelRange output, uint16_t* table) {
  StretchTable<uint16_t>(input, output, 65535, table);
}

void ScanChannelRanges8(const RawBitmapRecord& source, LookupTablesJob& job,
                        FilterBase* scanEngine) {
  const ScanChannels channels = ColourChannelsOf(source);
  ChannelRange ranges[3];
  ScanRanges8(scanEngine, source, channels, ranges);
  void* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
  for (int32_t c = 0; c < channels.count; ++c) {
    StretchTable8(ranges[c], ChannelRange{0, 255}, static_cast<uint8_t*>(tables[c]));
  }
}

void ScanChannelRanges16(const RawBitmapRecord& source, LookupTablesJob& job,
                         FilterBase* scanEngine) {
  const ScanChannels channels = ColourChannelsOf(source);
  ChannelRange ranges[3];
  ScanRanges16(scanEngine, source, channels, ranges);
  void* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
  for (int32_t c = 0; c < channels.count; ++c) {
    StretchTable16(ranges[c], ChannelRange{0, 65535}, WideEntries(tables[c]));
  }
}

bool BuildStretchTables(const RawBitmapRecord& source, LookupTablesJob& job,
                        FilterBase* scanEngine) {
  const bool narrow = source.bitsPerChannel == 8;
  job.wideTables = narrow ? 0 : 1;
  if (!AllocateChannelTables(job, narrow ? kByteTableBytes : kWideTableBytes)) return false;
  if (narrow) {
    ScanChannelRanges8(source, job, scanEngine);
  } else {
    ScanChannelRanges16(source, job, scanEngine);
  }
  return true;
}

}  // namespace rawfx
