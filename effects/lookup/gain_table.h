// The table of GainEffectRaw: Schlick's gain curve followed by his bias curve, shared by the
// three colour channels.
#pragma once

#include "effects/lookup/gain_effect.h"
#include "framework/lookup_job.h"
#include "framework/records.h"

namespace rawfx {

// Clamps Gain and then Bias to 0..1 and writes them back (NaN becomes 0), then allocates one
// table (256 bytes for an 8-bit source, wideTables 0; 65536 16-bit entries otherwise,
// wideTables 1), points all three table pointers at it and fills it. False when the heap
// refused the table: the pointers stay null.
bool BuildGainTable(GainData& data, const RawBitmapRecord& source, LookupTablesJob& job);

// Schlick's rational gain function, in single precision.
float GainCurve(float t, float gain);

// The clamp of Gain and Bias: below 0 (and NaN) gives 0, above 1 gives 1.
float ClampUnit(float value);

}  // namespace rawfx
