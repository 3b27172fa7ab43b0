// RankOrderEffectRaw as data: its property and its two operations (no in-place form).
#pragma once

#include <cstddef>

#include "effects/rank_order/rank_order_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr PropertyRow kRankOrderProperties[] = {
    {"RankOrderType", "RankOrderEffectRaw.RankOrderTypeValues",
     offsetof(RankOrderData, RankOrderType), PropertyKind::kEnumeration, 0.0f, 0.0f, 2.0f,
     RangeRule::kNone,
     "min, max, median, or a number (other numbers filter as median; default min)", "--type", "T",
     "RankOrderTypeValues"},
};

inline constexpr OperationRow kRankOrderOperations[] = {
    {kApplyDeclaration, OperationForm::kNew, OperationTiming::kSync},
    {kApplyAsyncDeclaration, OperationForm::kNew, OperationTiming::kAsync},
};

inline constexpr ClassCatalog kRankOrderCatalog = {"RankOrderEffectRaw", kRankOrderProperties,
                                                   kRankOrderOperations};

}  // namespace rawfx
