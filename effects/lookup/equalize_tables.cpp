#include "effects/lookup/equalize_tables.h"

#include "effects/lookup/engine_scans.h"
#include "effects/lookup/table_entry.h"

namespace rawfx {

void EqualizeTable(const uint32_t (&histogram)[256], int64_t pixelCount, uint8_t* table) {
  // With no pixels the scale is infinite and every 0 x infinity is NaN: TableEntry makes those
  // entries 0 instead of converting NaN to an integer.
  const float scale = 255.0f / static_cast<float>(pixelCount);
  float sum = static_cast<float>(histogram[0]) * scale;
  table[0] = TableEntry<uint8_t>(sum, 255);
  for (int32_t i = 1; i < 256; ++i) {
    const float share = static_cast<float>(histogram[i]) * scale;
    sum = sum + share;
    table[i] = TableEntry<uint8_t>(sum, 255);
  }
}

void BuildEqualizeTables(const RawBitmapRecord& source, ByteTablesJob& job,
                         FilterBase* scanEngine) {
  const ScanChannels channels = ColourChannelsOf(source);
  Histograms histograms;
  ScanHistograms(scanEngine, source, channels, histograms);
  // Formed in 64 bits so that no size can overflow; below 2^31 pixels the value, and so the
  // scale, is that of the 32-bit product.
  const int64_t pixelCount = int64_t{source.height} * source.width;
  uint8_t* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
  for (int32_t c = 0; c < channels.count; ++c) {
    EqualizeTable(histograms[c], pixelCount, tables[c]);
  }
}

}  // namespace rawfx
