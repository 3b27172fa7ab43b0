// EqualizeEffectRaw as data: no property of its own beside the Mask, and its operations.
#pragma once

#include "effects/lookup/equalize_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr ClassCatalog kEqualizeCatalog = {"EqualizeEffectRaw", {}, kFourOperations};

}  // namespace rawfx
