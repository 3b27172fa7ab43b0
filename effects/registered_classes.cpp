// The classes the library registers, in the order the host must see them. This is the one
// place that names every effect: plugin/ registers whatever this list holds without including
// any effect, and the tests, the fuzzer and the CLI's coverage check go over the same list.
#include "effects/lookup/contrast_stretch_effect.h"
#include "effects/lookup/equalize_effect.h"
#include "effects/lookup/exposure_effect.h"
#include "effects/lookup/gain_effect.h"
#include "effects/lookup/map_effect.h"
#include "effects/rank_order/rank_order_effect.h"
#include "effects/replace_color/replace_color_effect.h"
#include "effects/selective_color/selective_color_effect.h"
#include "plugin/plugin_main.h"

namespace rawfx {
namespace {

// MapEffectRaw comes first: four of the others name it as their superclass.
ClassDeclaration* const kRegistrationOrder[] = {
    &MapEffectRawClass,       &EqualizeEffectRawClass,       &ContrastStretchEffectRawClass,
    &GainEffectRawClass,      &ExposureEffectRawClass,       &ReplaceColorEffectRawClass,
    &RankOrderEffectRawClass, &SelectiveColorEffectRawClass,
};

}  // namespace

std::span<ClassDeclaration* const> RegisteredClasses() { return kRegistrationOrder; }

}  // namespace rawfx
