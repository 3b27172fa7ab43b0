# Disassembles Windows objects (the plugin DLL, the companion library) and fails on an aligned
# 32- or 64-byte move through the stack or frame pointer. mingw's gcc does not align the stack
# for such spills (gcc bug 54412), so on 64-bit Windows, whose frames are 16-byte aligned, the
# aligned forms fault at random; cmake/isa_sources.cmake assembles every wide set's files with
# -Wa,-muse-unaligned-vector-move, which this holds them to.
# Usage: cmake -DOBJDUMP=... -DFILES="a;b" -P check_wide_spills.cmake
set(found 0)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${file} OUTPUT_VARIABLE out
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]*vmov(dqa|dqa32|dqa64|aps|apd)[ \t][^\n]*" moves "${out}")
  set(count 0)
  foreach(move IN LISTS moves)
    if(move MATCHES "%[yz]mm[0-9]" AND move MATCHES "\\(%[er](sp|bp)")
      math(EXPR count "${count} + 1")
      if(count LESS_EQUAL 3)
        message(STATUS "${move}")
      endif()
    endif()
  endforeach()
  message(STATUS "${file}: ${count} aligned 32- or 64-byte moves through the stack")
  math(EXPR found "${found} + ${count}")
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "aligned wide moves through the stack fault on Windows: assemble the "
                      "file with -Wa,-muse-unaligned-vector-move (cmake/isa_sources.cmake)")
endif()
