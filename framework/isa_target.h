// Which processor family a translation unit is compiled for, and which instruction sets its
// compiler flags allow. Macros only: the per-instruction-set files include this and nothing
// with inline functions from the baseline, because an inline function compiled once with
// -mavx2 and once without is one symbol to the linker, which may keep the AVX2 copy for every
// caller (framework/vector_isa.h refuses to be included there for that reason).
//
// Every per-instruction-set file has the same guard, so that its code exists only where its
// flags are given (cmake/isa_sources.cmake) and a file that lost its flags stops the build:
//   #if RAWFX_BUILDING_AVX2
//   ... the set's code and its forms ...
//   #elif RAWFX_X86
//   #error "<file> is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
//   #endif
// On the other family the file compiles to nothing, and the dispatch tables name its forms
// only through RAWFX_X86_FORMS / RAWFX_ARM64_FORMS (framework/vector_dispatch.h).
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define RAWFX_X86 1
#else
#define RAWFX_X86 0
#endif

// NEON (Advanced SIMD) is part of every ARM64 processor: no run-time check is needed.
#if defined(__aarch64__) || defined(_M_ARM64)
#define RAWFX_ARM64 1
#else
#define RAWFX_ARM64 0
#endif

// SSE2 is the baseline of every x86 build (the 32-bit ones are compiled with -msse2).
#define RAWFX_BUILDING_SSE2 RAWFX_X86

#if RAWFX_X86 && defined(__AVX2__)
#define RAWFX_BUILDING_AVX2 1
#else
#define RAWFX_BUILDING_AVX2 0
#endif

#if RAWFX_X86 && defined(__AVX512F__) && defined(__AVX512BW__)
#define RAWFX_BUILDING_AVX512BW 1
#else
#define RAWFX_BUILDING_AVX512BW 0
#endif

#if RAWFX_X86 && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VBMI__)
#define RAWFX_BUILDING_AVX512VBMI 1
#else
#define RAWFX_BUILDING_AVX512VBMI 0
#endif

#define RAWFX_BUILDING_NEON RAWFX_ARM64
