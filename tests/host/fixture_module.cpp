// A minimal plugin module for the host's loading tests: announces itself and registers one
// class with one method, through the resolver only.
#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace {

int32_t Answer(rawfx::REALobject) { return 42; }

const rawfx::MethodDeclaration kMethods[] = {
    {rawfx::AsHostFunction(&Answer), 0, "Answer() as Integer", rawfx::kDeclarationFlags, {}}};

rawfx::ClassDeclaration gModuleClass = [] {
  rawfx::ClassDeclaration d{};
  d.version = rawfx::kClassDeclarationVersion;
  d.name = "ModuleClass";
  d.dataSize = 4;
  d.methods = kMethods;
  d.methodCount = 1;
  d.flags = rawfx::kDeclarationFlags;
  return d;
}();

}  // namespace

RAWFX_EXPORT void REALPluginMain(rawfx::EntryResolver resolver) {
  reinterpret_cast<rawfx::RegisterPluginVersionFn>(resolver("RegisterPluginVersion"))(
      rawfx::kPluginVersion);
  reinterpret_cast<rawfx::PluginRegisterClassFn>(resolver("PluginRegisterClass"))(&gModuleClass);
}
