// The first check of every operation: the source must be a RawBitmap the companion can
// describe.
#pragma once

#include "framework/companion_interface.h"
#include "framework/filter_engine.h"
#include "framework/filter_job.h"

namespace rawfx {

// The source's record, or null after writing StatusInvalidArgument: for a nil source, and for
// an object that is no RawBitmap the companion can describe (which has no record to read).
// Nothing is allocated and no property is clamped before this check has passed.
inline RawBitmapRecord* SourceRecordOrRefuse(FilterBase& base, REALobject source) {
  RawBitmapRecord* record = source != nullptr ? RawBitmapRecordOf(source) : nullptr;
  if (record == nullptr) base.status = StatusInvalidArgument;
  return record;
}

}  // namespace rawfx
