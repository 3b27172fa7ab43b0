// The table application's 256-bit rows (byte shuffles). Only table_apply_avx2.cpp is compiled
// for the set, and its rows run only where the processor reports it (VectorIsa kAvx2, through
// kTableRowDispatch).
#pragma once

#include "companion/table_apply.h"

namespace rawcompanion {

namespace avx2 {
// The rows for the plan's prepared vector tables; null where the set has none for the plan.
extern const TableRowForms kTableRowForms;
}  // namespace avx2

}  // namespace rawcompanion
