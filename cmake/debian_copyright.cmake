# The Debian package's copyright file, /usr/share/doc/rawfx/copyright, in Debian's
# machine-readable form, written from LICENSE so that the two cannot differ: the licence's
# text is the file's own, each line indented by one space and an empty line written " .".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE RAWFX_LICENSE_LINES)
set(RAWFX_COPYRIGHT_HOLDERS "")
set(RAWFX_LICENSE_BODY "")
foreach(line IN LISTS RAWFX_LICENSE_LINES)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(RAWFX_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
  endif()
  if(line STREQUAL "")
    string(APPEND RAWFX_LICENSE_BODY " .\n")
  else()
    string(APPEND RAWFX_LICENSE_BODY " ${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: rawfx\n"
     "Comment: The third-party components the package needs are named in THIRD-PARTY.\n"
     "\n"
     "Files: *\n"
     "Copyright: ${RAWFX_COPYRIGHT_HOLDERS}\n"
     "License: MIT\n"
     "${RAWFX_LICENSE_BODY}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
