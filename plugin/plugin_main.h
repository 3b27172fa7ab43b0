#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "plugin/host_interface.h"

namespace rawfx {

// The oldest host the classes are registered with, and the one version number that passes
// although it compares lower.
inline constexpr double kMinimumHostVersion = 2013.04;
static_assert(std::bit_cast<uint64_t>(kMinimumHostVersion) == 0x409F7428F5C28F5Cull);
inline constexpr double kLegacyHostVersion = 100.0;

bool HostVersionAccepted(double version);
void StartPlugin(EntryResolver resolver);

// What the start-up needs from the layers above plugin/, declared here so that plugin/ includes
// nothing of theirs; each is defined by its own layer.

// The classes to register, in registration order (effects/registered_classes.cpp).
std::span<ClassDeclaration* const> RegisteredClasses();
// Forgets the companion's class references and the RawBitmap constructor, which registration
// clears; each is looked up again on first use after that, and stays unset (asked again next
// time) while the companion cannot supply it (framework/companion_interface.cpp).
void ClearCompanionClassCache();

}  // namespace rawfx

RAWFX_EXPORT void REALPluginMain(rawfx::EntryResolver resolver);
