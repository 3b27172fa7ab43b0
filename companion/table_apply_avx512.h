// The table application's 512-bit rows (byte permutes). Only table_apply_avx512.cpp is
// compiled for the set, and its rows run only where the processor reports it (VectorIsa
// kAvx512Vbmi, through kTableRowDispatch).
#pragma once

#include "companion/table_apply.h"

namespace rawcompanion {

namespace avx512vbmi {
// The rows for the plan's prepared vector tables; null when the plan has none.
extern const TableRowForms kTableRowForms;
}  // namespace avx512vbmi

}  // namespace rawcompanion
