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

// States the byte layout that the host and the companion rely on, next to each record, in
// three forms that every build checks as far as they apply to it:
//   RAWFX_SIZE_IS / RAWFX_AT       the 32-bit layout the interface was written for: exact on
//                                  32-bit builds; elsewhere only that the record is plain data
//                                  whose fields offsetof can name;
//   RAWFX_WORDS_IS / RAWFX_WORD_AT records of host words alone, on every build (below);
//   RAWFX_SIZE_IS64 / RAWFX_AT64   the 64-bit layout, exact on 64-bit builds (below).
//     RAWFX_SIZE_IS(RowRange, 16);    RAWFX_AT(RowRange, job, 12);
//     RAWFX_SIZE_IS64(RowRange, 24);  RAWFX_AT64(RowRange, job, 16);
// Code then only ever names fields.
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
