// The library's front door: REALPluginMain, the version gate and the registration of the
// classes that effects/registered_classes.cpp lists.
#include "plugin/plugin_main.h"

#include "plugin/host_entries.h"

namespace rawfx {

bool HostVersionAccepted(double version) {
  // A version that is not a number compares neither less nor equal, and passes.
  return !(version < kMinimumHostVersion) || version == kLegacyHostVersion;
}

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
  const std::span<ClassDeclaration* const> classes = RegisteredClasses();
  for (ClassDeclaration* record : classes) record->flags |= kDeclarationFlags;
  for (ClassDeclaration* record : classes) PluginRegisterClass(record);
}

}  // namespace rawfx

RAWFX_EXPORT void REALPluginMain(rawfx::EntryResolver resolver) { rawfx::StartPlugin(resolver); }
