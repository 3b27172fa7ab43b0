#include "effects/lookup/gain_table.h"

#include <limits>

#include "effects/lookup/gain_catalog.h"
#include "effects/lookup/table_cleanup.h"
#include "effects/lookup/table_entry.h"

namespace rawfx {
namespace {

// The curves divide by zero at their ends (1 / 0 gain, 0 / 0 at t = 0 and 1) and rely on the
// IEEE results, infinity and NaN, which the entries then turn into numbers.
static_assert(std::numeric_limits<float>::is_iec559);

// Gain 0 or 1 and Bias 0 give 0/0 or x/0 at some entries: NaN becomes 0 and an infinity full
// scale or 0 by its sign, in TableEntry, since converting them to an integer is undefined.
template <class Entry>
void GainTable(float gain, float bias, Entry fullScale, Entry* table) {
  const float scale = static_cast<float>(fullScale);
  for (int32_t i = 0; i <= static_cast<int32_t>(fullScale); ++i) {
    const float t = static_cast<float>(i) / scale;
    const float g = GainCurve(t, gain);
    float v = g / ((1.0f / bias - 2.0f) * (1.0f - g) + 1.0f);
    v = v * scale;
    table[i] = TableEntry<Entry>(v, fullScale);
  }
}

}  // namespace

float GainCurve(float t, float gain) {
  const float c = (1.0f - (t + t)) * (1.0f / gain - 2.0f);
  if (t < 0.5f) return t / (c + 1.0f);
  return (c - t) / (c - 1.0f);
}

float ClampUnit(float value) { return ClampToRow(kGainRow, value); }

bool BuildGainTable(GainData& data, const RawBitmapRecord& source, LookupTablesJob& job) {
  data.Gain = ClampToRow(kGainRow, data.Gain);
  data.Bias = ClampToRow(kBiasRow, data.Bias);
  uint8_t* table = AllocateSharedTable(job, source);
  if (table == nullptr) return false;
  if (job.wideTables == 0) {
    GainTable<uint8_t>(data.Gain, data.Bias, 255, table);
  } else {
    GainTable<uint16_t>(data.Gain, data.Bias, 65535, WideEntries(table));
  }
  return true;
}

}  // namespace rawfx
