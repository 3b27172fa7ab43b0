# rawfx_isa_sources(<isa> <file>...): compiles the given sources of the library for one
# instruction set beyond the baseline (SSE2 on x86). Their code runs only where the
# processor reports the set (framework/vector_isa.h); every other file stays baseline.
# Source properties belong to a directory: they are set in the one that defines rawfx_core.
# On other processors (ARM64) the x86 sets' files compile to nothing: their code is guarded by
# RAWFX_X86 (framework/cpu_features.h), and the compiler would refuse their flags.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(RAWFX_TARGET_X86 ON)
else()
  set(RAWFX_TARGET_X86 OFF)
endif()
function(rawfx_isa_sources isa)
  if(isa STREQUAL "avx2")
    if(NOT RAWFX_TARGET_X86)
      return()
    endif()
    set(flags -mavx2)
  else()
    message(FATAL_ERROR "rawfx_isa_sources: unknown instruction set '${isa}'")
  endif()
  foreach(file IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${file}")
      set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endif()
    set_source_files_properties("${file}" TARGET_DIRECTORY rawfx_core PROPERTIES COMPILE_OPTIONS "${flags}")
  endforeach()
endfunction()
