// Which vector instructions this processor runs. The check is compiler-specific, so it lives
// here alone.
#pragma once

#include <cstdint>

#include "framework/isa_target.h"

namespace rawfx {

// Asks for the cache line at `address` to be read into the cache. A prefetch never faults, so
// the address may lie past the end of an image; it is an integer because forming a pointer
// there would not be defined.
inline void PrefetchLine(uintptr_t address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(reinterpret_cast<const void*>(address));
#else
  (void)address;
#endif
}

// Tells the processor that this thread spins on a value another thread will store (it eases
// off the shared core and the memory order machinery while it waits).
inline void SpinPause() {
#if RAWFX_X86 && (defined(__GNUC__) || defined(__clang__))
  __builtin_ia32_pause();
#elif RAWFX_ARM64 && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__("yield");
#endif
}

// SSE2 is the baseline of every x86 build (the 32-bit ones are compiled with -msse2), so only
// AVX2 needs asking. The answer reads the processor's feature words, set up when the module
// is loaded; it makes no system call.
inline bool CpuHasAvx2() {
#if RAWFX_X86 && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// The 512-bit registers (F) with byte and word lanes (BW). The check includes the operating
// system's saving of the 512-bit state.
inline bool CpuHasAvx512Bw() {
#if RAWFX_X86 && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
  return false;
#endif
}

// The 512-bit byte permutes (VBMI) with the byte and word forms (BW) and the 256-bit masked
// loads (VL). The check includes the operating system's saving of the 512-bit state.
inline bool CpuHasAvx512Vbmi() {
#if RAWFX_X86 && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
#else
  return false;
#endif
}

}  // namespace rawfx
