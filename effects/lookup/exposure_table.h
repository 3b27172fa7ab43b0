// The table of ExposureEffectRaw: one curve (1 - e^(-Exposure x t)) x full scale shared by
// the three colour channels.
#pragma once

#include "effects/lookup/exposure_effect.h"
#include "framework/lookup_job.h"
#include "framework/records.h"

namespace rawfx {

// Clamps Exposure to 0..5 and writes it back (NaN becomes 0), then allocates one table (256
// bytes for an 8-bit source, wideTables 0; 65536 16-bit entries otherwise, wideTables 1),
// points all three table pointers at it and fills it. False when the heap refused the table:
// the pointers stay null.
bool BuildExposureTable(ExposureData& data, const RawBitmapRecord& source, LookupTablesJob& job);

// Fill the shared table from the (clamped) Exposure.
void ExposureTable8(const ExposureData& data, LookupTablesJob& job);
void ExposureTable16(const ExposureData& data, LookupTablesJob& job);

// The clamp: below 0 (and NaN) gives 0, above 5 gives 5.
float ClampExposure(float exposure);

}  // namespace rawfx
