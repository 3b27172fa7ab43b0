# The clean-room check of one build's release archive: cpack makes it, it is unpacked into an
# empty folder, and the plugin found there is loaded by our host (LOADER, run through EMULATOR,
# whose words are joined by '|'), which lists the classes it registered. Where the archive
# holds the tool, the tool is run from the unpacked tree as well and must find its plugin there
# by itself. Usage:
#   cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DWORK=DIR -DLOADER=EXE [-DEMULATOR=...]
#         -P check_archive.cmake
cmake_minimum_required(VERSION 3.25)
function(fail)
  message(FATAL_ERROR ${ARGN})
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/room)
execute_process(COMMAND ${CPACK} --config ${CONFIG} -G External -B ${WORK}/package
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("cpack could not make the archive:\n${log}")
endif()
file(GLOB archive ${WORK}/package/*.zip ${WORK}/package/*.tar.gz)
list(LENGTH archive count)
if(NOT count EQUAL 1)
  fail("cpack made ${count} archives, not one: ${archive}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${WORK}/room
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("${archive} does not unpack")
endif()

# One folder named like the archive, holding the plugin and the documents.
get_filename_component(name ${archive} NAME)
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" name "${name}")
file(GLOB top RELATIVE ${WORK}/room ${WORK}/room/*)
if(NOT top STREQUAL name)
  fail("${archive} unpacks into '${top}', not into the one folder '${name}'")
endif()
set(root ${WORK}/room/${name})
foreach(document LICENSE README.md CHANGELOG.md THIRD-PARTY)
  file(GLOB_RECURSE found ${root}/${document})
  if(found STREQUAL "")
    file(GLOB_RECURSE found "${root}/*/${document}")
  endif()
  if(found STREQUAL "")
    fail("${archive} holds no ${document}")
  endif()
endforeach()
file(GLOB_RECURSE module ${root}/*.dll ${root}/*.so)
list(LENGTH module count)
if(NOT count EQUAL 1)
  fail("${archive} holds ${count} plugin modules, not one: ${module}")
endif()

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${LOADER} ${module}
                OUTPUT_VARIABLE classes ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REPLACE "\r" "" classes "${classes}")
if(NOT result EQUAL 0)
  fail("the host could not load ${module} from the unpacked archive (${result}):\n${errors}")
endif()
string(REGEX MATCHALL "[^\n]+" classes "${classes}")
list(JOIN classes ", " listed)
message(STATUS "${name}: ${module} registered ${listed}")

if(EXISTS ${root}/bin/rawfx)
  foreach(file share/man/man1/rawfx.1 share/bash-completion/completions/rawfx
               share/doc/rawfx/copyright)
    if(NOT EXISTS ${root}/${file})
      fail("${archive} holds the tool but not ${file}")
    endif()
  endforeach()
  unset(ENV{RAWFX_PLUGIN})
  execute_process(COMMAND ${root}/bin/rawfx classes
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("the unpacked tool could not list the classes (${result}):\n${errors}")
  endif()
  foreach(class IN LISTS classes)
    string(FIND "\n${listing}" "\nclass ${class} " at)
    if(at EQUAL -1)
      fail("the unpacked tool does not list ${class}:\n${listing}")
    endif()
  endforeach()
  message(STATUS "${name}: bin/rawfx lists the same classes from its own tree")
endif()
