// The table application's 512-bit rows (byte permutes). Only
// table_apply_avx512.cpp is compiled for the set, and its rows run only where
// rawfx::CpuHasAvx512Vbmi() says so.
#pragma once

#include "companion/table_apply.h"

namespace rawcompanion::avx512 {

// The row for the plan's prepared vector tables, or null when the build has none (another
// processor, another compiler) or the plan has no vector tables.
PlainRowFn PlainRowFor(const TablePlan& plan);
MaskedRowFn MaskedRowFor(const TablePlan& plan);  // 8 bits only

}  // namespace rawcompanion::avx512
