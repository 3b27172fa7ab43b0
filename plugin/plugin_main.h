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
std::span<ClassDeclaration* const> RegisteredClasses();  // in registration order
void StartPlugin(EntryResolver resolver);

}  // namespace rawfx

RAWFX_EXPORT void REALPluginMain(rawfx::EntryResolver resolver);
