# The Windows DLL's version resource, read as Explorer's properties read it: the UTF-16 strings
# of its StringFileInfo, each value right after its name. Fails unless the product, both
# versions and the licence are the project's. Usage:
#   cmake -DMODULE=rawfx.dll -DVERSION=1.2.3 -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${MODULE} words ENCODING UTF-16LE)
# The strings as one text, each ended by ';': the value of an entry is the string after its name.
set(text "${words};")
function(value_of key out)
  string(REGEX MATCH ";${key};([^;]*);" found "${text}")
  if(found STREQUAL "")
    message(FATAL_ERROR "${MODULE} has no version resource entry ${key}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
foreach(pair "ProductName=rawfx" "ProductVersion=${VERSION}" "FileVersion=${VERSION}"
             "OriginalFilename=rawfx.dll")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 want)
  value_of(${key} value)
  if(NOT value STREQUAL want)
    message(FATAL_ERROR "${MODULE}: ${key} is '${value}', not '${want}'")
  endif()
endforeach()
value_of(LegalCopyright value)
if(NOT value MATCHES "MIT License")
  message(FATAL_ERROR "${MODULE}: LegalCopyright '${value}' does not name the MIT License")
endif()
message(STATUS "${MODULE}: rawfx ${VERSION}, ${value}")
