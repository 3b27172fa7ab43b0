// The classes the library registers, in the order the host must see them: the lines of
// effects/class_list.h. plugin/ registers whatever this list holds without including any
// effect, and the tests, the fuzzer and the CLI's coverage check go over the same list.
#include "effects/class_list.h"
#include "plugin/plugin_main.h"

namespace rawfx {
namespace {

#define RAWFX_RECORD(record, catalog) &(record),
ClassDeclaration* const kRegistrationOrder[] = {RAWFX_EFFECT_CLASSES(RAWFX_RECORD)};
#undef RAWFX_RECORD

}  // namespace

std::span<ClassDeclaration* const> RegisteredClasses() { return kRegistrationOrder; }

}  // namespace rawfx
