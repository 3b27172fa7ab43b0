// RankOrderEffectRaw: 3x3 minimum, maximum and median.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration RankOrderEffectRawClass;

// The class's own instance data, after the MPImageFilterRaw part.
struct RankOrderData {
  int32_t RankOrderType;  // RankOrderTypeValues; stored as set, read by each operation
  REALobject Mask;        // RawBitmapMask or nil; holds one reference
};
RAWFX_SIZE_IS(RankOrderData, 8);
RAWFX_AT(RankOrderData, Mask, 4);
RAWFX_WORDS_IS(RankOrderData, 2);
RAWFX_WORD_AT(RankOrderData, Mask, 1);

}  // namespace rawfx
