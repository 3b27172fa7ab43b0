// The library's front door: REALPluginMain and the list of classes it registers.
#include "plugin/plugin_main.h"

#include <bit>
#include <cstdint>

#include "effects/lookup/contrast_stretch_effect.h"
#include "effects/lookup/equalize_effect.h"
#include "effects/lookup/exposure_effect.h"
#include "effects/lookup/gain_effect.h"
#include "effects/lookup/map_effect.h"
#include "effects/rank_order/rank_order_effect.h"
#include "effects/replace_color/replace_color_effect.h"
#include "effects/selective_color/selective_color_effect.h"
#include "framework/companion_interface.h"
#include "plugin/host_entries.h"

namespace rawfx {
namespace {

// MapEffectRaw comes first: four of the others name it as their superclass.
ClassDeclaration* const kRegistrationOrder[] = {
    &MapEffectRawClass,       &EqualizeEffectRawClass,       &ContrastStretchEffectRawClass,
    &GainEffectRawClass,      &ExposureEffectRawClass,       &ReplaceColorEffectRawClass,
    &RankOrderEffectRawClass, &SelectiveColorEffectRawClass,
};

}  // namespace

bool HostVersionAccepted(double version) {
  // A version that is not a number compares neither less nor equal, and passes.
  return !(version < kMinimumHostVersion) || version == kLegacyHostVersion;
}

std::span<ClassDeclaration* const> RegisteredClasses() { return kRegistrationOrder; }

void StartPlugin(EntryResolver resolver) {
  if (resolver == nullptr) return;
  HostEntries().SetResolver(resolver);
  // The host's answer is called as it is, except that a host without the entry point is
  // not called through a null address.
  if (auto announce =
          reinterpret_cast<RegisterPluginVersionFn>(resolver("RegisterPluginVersion"))) {
    announce(kPluginVersion);
  }
  if (!HostVersionAccepted(REALGetRBVersion())) return;

  ClearCompanionClassCache();
  pluginObjectType("RawBitmap");
  pluginObjectType("RawBitmapMask");
  for (ClassDeclaration* record : kRegistrationOrder) record->flags |= kDeclarationFlags;
  for (ClassDeclaration* record : kRegistrationOrder) PluginRegisterClass(record);
}

}  // namespace rawfx

RAWFX_EXPORT void REALPluginMain(rawfx::EntryResolver resolver) { rawfx::StartPlugin(resolver); }
