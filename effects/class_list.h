// The classes the library registers, in the order the host must see them (a superclass before
// its subclasses: MapEffectRaw first, four of the others name it), one line a class: its
// record and its catalog. The library's registration list and the catalogs that the tests and
// the command-line tool read are both made from these lines, so they cannot disagree.
// Header-only: expanding RAWFX_CATALOG alone names no function or object of the library.
#pragma once

#include "effects/lookup/contrast_stretch_catalog.h"
#include "effects/lookup/equalize_catalog.h"
#include "effects/lookup/exposure_catalog.h"
#include "effects/lookup/gain_catalog.h"
#include "effects/lookup/map_catalog.h"
#include "effects/rank_order/rank_order_catalog.h"
#include "effects/replace_color/replace_color_catalog.h"
#include "effects/selective_color/selective_color_catalog.h"
#include "framework/class_catalog.h"

// X(record, catalog) for every class, in registration order.
#define RAWFX_EFFECT_CLASSES(X)                             \
  X(MapEffectRawClass, kMapCatalog)                         \
  X(EqualizeEffectRawClass, kEqualizeCatalog)               \
  X(ContrastStretchEffectRawClass, kContrastStretchCatalog) \
  X(GainEffectRawClass, kGainCatalog)                       \
  X(ExposureEffectRawClass, kExposureCatalog)               \
  X(ReplaceColorEffectRawClass, kReplaceColorCatalog)       \
  X(RankOrderEffectRawClass, kRankOrderCatalog)             \
  X(SelectiveColorEffectRawClass, kSelectiveColorCatalog)

namespace rawfx {

#define RAWFX_CATALOG(record, catalog) &(catalog),
// Every class's catalog, in registration order.
inline constexpr const ClassCatalog* kClassCatalogs[] = {RAWFX_EFFECT_CLASSES(RAWFX_CATALOG)};
#undef RAWFX_CATALOG

}  // namespace rawfx
