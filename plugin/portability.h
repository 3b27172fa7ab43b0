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

// Records made of host words alone (Word values, pointers, function addresses) keep their word
// layout on every target, 32-bit or 64-bit, Linux or Windows: word k sits at k times the pointer
// size, which is also every word's alignment, so no target pads them. Checked on every build.
//   RAWFX_WORDS_IS(MethodDeclaration, 6); RAWFX_WORD_AT(MethodDeclaration, declaration, 2);
#define RAWFX_WORDS_IS(T, words) \
  static_assert(sizeof(T) == (words) * sizeof(void*), #T " must be " #words " words")
#define RAWFX_WORD_AT(T, field, word) RAWFX_OFFSET_IS(T, field, (word) * sizeof(void*))

// The 64-bit form of a record that mixes words with 32-bit and smaller fields: words at 8-byte
// alignment, every other field where its own alignment puts it. x86-64 and ARM64 Linux and
// 64-bit Windows all compute the same (no record holds a `long`, 64 bits on LP64 Linux and 32 on
// LLP64 Windows); these checks hold each of those builds to it.
#if RAWFX_32BIT
#define RAWFX_SIZE_IS64(T, size) static_assert(sizeof(T) > 0)
#define RAWFX_AT64(T, field, offset) static_assert(sizeof(T) > 0)
#else
#define RAWFX_SIZE_IS64(T, size) \
  static_assert(sizeof(T) == (size), #T " must be " #size " bytes on 64-bit targets")
#define RAWFX_AT64(T, field, offset) RAWFX_OFFSET_IS(T, field, offset)
#endif
