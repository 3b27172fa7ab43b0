// Compiler- and platform-specific spellings, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(_WIN32)
#define RAWFX_EXPORT extern "C" __declspec(dllexport)
#else
#define RAWFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define RAWFX_32BIT 1
#else
#define RAWFX_32BIT 0
#endif

// States the byte layout that the host and the companion rely on. Only checked on 32-bit
// builds, where the records must match the platform the interface was written for; 64-bit
// builds follow the platform's pointer size and code only ever names fields.
//   RAWFX_LAYOUT(RowRange, 16, firstRow, 0, endRow, 4, finished, 8, job, 12);
#define RAWFX_OFFSET_IS(T, field, offset) \
  static_assert(offsetof(T, field) == (offset), #T "::" #field " must sit at byte " #offset)
#if RAWFX_32BIT
#define RAWFX_SIZE_IS(T, size) static_assert(sizeof(T) == (size), #T " must be " #size " bytes")
#define RAWFX_AT(T, field, offset) RAWFX_OFFSET_IS(T, field, offset)
#else
// Elsewhere the records still have to be plain data whose fields offsetof can name.
#define RAWFX_SIZE_IS(T, size) static_assert(std::is_standard_layout_v<T>, #T " must be plain data")
#define RAWFX_AT(T, field, offset) static_assert(offsetof(T, field) < sizeof(T))
#endif
