#include "effects/lookup/exposure_table.h"

#include <cmath>

#include "effects/lookup/exposure_catalog.h"
#include "effects/lookup/table_cleanup.h"
#include "effects/lookup/table_entry.h"

namespace rawfx {
namespace {

// Each step keeps its precision: t and t x Exposure in single precision, the exponential in
// double precision of the negated single value, rounded back to single, and the scaling in
// single precision.
template <class Entry>
void ExposureTable(float exposure, Entry fullScale, Entry* table) {
  const float scale = static_cast<float>(fullScale);
  for (int32_t i = 0; i <= static_cast<int32_t>(fullScale); ++i) {
    float t = static_cast<float>(i) / scale;
    t = t * exposure;
    const float e = static_cast<float>(std::exp(static_cast<double>(-t)));
    const float v = (1.0f - e) * scale;
    table[i] = TableEntry<Entry>(v, fullScale);
  }
}

}  // namespace

float ClampExposure(float exposure) { return ClampToRow(kExposureProperties[0], exposure); }

void ExposureTable8(const ExposureData& data, LookupTablesJob& job) {
  ExposureTable<uint8_t>(data.Exposure, 255, static_cast<uint8_t*>(job.redTable));
}

void ExposureTable16(const ExposureData& data, LookupTablesJob& job) {
  ExposureTable<uint16_t>(data.Exposure, 65535, WideEntries(job.redTable));
}

bool BuildExposureTable(ExposureData& data, const RawBitmapRecord& source, LookupTablesJob& job) {
  data.Exposure = ClampExposure(data.Exposure);
  if (AllocateSharedTable(job, source) == nullptr) return false;
  if (job.wideTables == 0) {
    ExposureTable8(data, job);
  } else {
    ExposureTable16(data, job);
  }
  return true;
}

}  // namespace rawfx
