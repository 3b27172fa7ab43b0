// MapEffectRaw: every red, green and blue value through a caller-supplied 256-entry map. Its
// instance part sits between MPImageFilterRaw's and each tone effect's own data.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct MapData {
  REALobject Mask;      // one reference held
  REALobject redMap;    // UInt8 arrays last given to SetMaps, one reference held each
  REALobject greenMap;  // (kept, never read by an operation)
  REALobject blueMap;
};
RAWFX_SIZE_IS(MapData, 16);
RAWFX_AT(MapData, redMap, 4);
RAWFX_AT(MapData, blueMap, 12);
RAWFX_WORDS_IS(MapData, 4);
RAWFX_WORD_AT(MapData, redMap, 1);
RAWFX_WORD_AT(MapData, blueMap, 3);

extern ClassDeclaration MapEffectRawClass;

}  // namespace rawfx
