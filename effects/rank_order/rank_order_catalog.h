// RankOrderEffectRaw as data: its property and its two operations (no in-place form).
#pragma once

#include <cstddef>

#include "effects/rank_order/rank_order_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

// rank_order_effect.cpp hands these strings to the host as the enumeration, so the numbers in them
// must agree with the constants the code uses, such as kRankOrderMin.
inline constexpr const char* kRankOrderTypeEntries[] = {"MIN = 0", "MAX = 1", "MEDIAN = 2"};

// Row 0 is picked by index in rank_order_effect.cpp, where a static_assert ties its default to
// kRankOrderMin, the value Construct stores.
inline constexpr PropertyRow kRankOrderProperties[] = {
    {"RankOrderType", "RankOrderEffectRaw.RankOrderTypeValues",
     offsetof(RankOrderData, RankOrderType), PropertyKind::kEnumeration, 0.0f, 0.0f, 2.0f,
     RangeRule::kNone,
     "min, max, median, or a number (other numbers filter as median; default min)", "--type", "T",
     "RankOrderTypeValues", kRankOrderTypeEntries},
};

inline constexpr OperationRow kRankOrderOperations[] = {
    {kApplyDeclaration, OperationForm::kNew, OperationTiming::kSync},
    {kApplyAsyncDeclaration, OperationForm::kNew, OperationTiming::kAsync},
};

// Status 6 covers the depths for which WorkersFor returns no workers.
inline constexpr StatusRow kRankOrderStatuses[] = {
    kNilSourceStatus,
    {6, "the source's bitsPerChannel is neither 8 nor 16"},
};

// For the nine values 1 to 9 MEDIAN gives 6, not 5. A rowReach of 1 matches the 3×3 window, which
// reads one row above and one below its centre.
inline constexpr ClassCatalog kRankOrderCatalog = {
    .name = "RankOrderEffectRaw",
    .properties = kRankOrderProperties,
    .operations = kRankOrderOperations,
    .summary = "replaces each pixel by the minimum, maximum or median of its 3×3 neighbourhood",
    .statuses = kRankOrderStatuses,
    .notes =
        "MEDIAN is the sixth smallest of the nine values, an upper median, so it differs from "
        "cv::medianBlur (the fifth). Alpha is not filtered: each result pixel takes the alpha "
        "of the top-left pixel of its 3×3 window.",
    .callerNotes = "A RankOrderType other than MIN and MAX filters as MEDIAN.",
    .rowReach = 1,
};

}  // namespace rawfx
