# rawfx_isa_sources(<isa> [TARGET <target>] <file>...): compiles the given sources for one
# instruction set beyond the baseline (SSE2 on x86). Their code runs only where the processor
# reports the set (framework/vector_isa.h, framework/cpu_features.h); every other file stays
# baseline. Source properties belong to a directory: they are set in the one that defines the
# target (rawfx_core unless TARGET names another).
# On other processors (ARM64) the x86 sets' files compile to nothing: every per-set file has
# the same guard (framework/isa_target.h), and the compiler would refuse their flags.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(RAWFX_TARGET_X86 ON)
else()
  set(RAWFX_TARGET_X86 OFF)
endif()
function(rawfx_isa_sources isa)
  cmake_parse_arguments(PARSE_ARGV 1 ISA "" "TARGET" "")
  if(NOT ISA_TARGET)
    set(ISA_TARGET rawfx_core)
  endif()
  if(NOT RAWFX_TARGET_X86)
    return()
  endif()
  if(isa STREQUAL "avx2")
    set(flags -mavx2)
  elseif(isa STREQUAL "avx512bw")
    set(flags -mavx512f -mavx512bw)
  elseif(isa STREQUAL "avx512vbmi")
    set(flags -mavx512f -mavx512bw -mavx512vl -mavx512vbmi)
    # gcc 12's own 512-bit headers trip its uninitialised-use warning (gcc bug 105593).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      list(APPEND flags -Wno-maybe-uninitialized)
    endif()
  else()
    message(FATAL_ERROR "rawfx_isa_sources: unknown instruction set '${isa}'")
  endif()
  # mingw's gcc does not align the stack for 32- and 64-byte spills (gcc bug 54412), and an
  # aligned move into a 16-byte-aligned frame faults: the assembler turns the aligned moves it
  # emits into unaligned ones, for every wide set. On aligned addresses the unaligned forms run
  # as fast; the test wide_spills_unaligned (tests/module) holds the Windows builds to it.
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND flags -Wa,-muse-unaligned-vector-move)
  endif()
  foreach(file IN LISTS ISA_UNPARSED_ARGUMENTS)
    if(NOT IS_ABSOLUTE "${file}")
      set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endif()
    set_source_files_properties("${file}" TARGET_DIRECTORY ${ISA_TARGET} PROPERTIES COMPILE_OPTIONS "${flags}")
  endforeach()
endfunction()
