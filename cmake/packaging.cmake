# The packages of one build, made by `cmake --build --preset <p> --target package` (CPack):
# rawfx-VERSION-windows-x86.zip / -windows-x64.zip (the DLL and the documents),
# rawfx-VERSION-linux-<processor>.tar.gz (the plugin, and the tool with its man page and
# completion where the preset builds it), and the Debian package where the tool is built.
include(GNUInstallDirs)

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(RAWFX_PLATFORM windows-x64)
  else()
    set(RAWFX_PLATFORM windows-x86)
  endif()
  set(RAWFX_ARCHIVE_FORMAT zip)
  set(RAWFX_INSTALL_DOC_DIR .)
else()
  if(RAWFX_M32)
    set(RAWFX_PLATFORM linux-i686)
  else()
    set(RAWFX_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(RAWFX_ARCHIVE_FORMAT tar.gz)
  set(RAWFX_INSTALL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

# The tool installs the plugin where it looks for it (cli/CMakeLists.txt); without the tool the
# plugin takes the same place on Linux, and on Windows sits beside the documents. A DLL's import
# library is of no use to a host that loads the module by name, so it stays out.
if(NOT TARGET rawfx-cli)
  if(WIN32)
    install(FILES $<TARGET_FILE:rawfx> DESTINATION .)
  else()
    install(TARGETS rawfx LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rawfx)
  endif()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/THIRD-PARTY
        DESTINATION ${RAWFX_INSTALL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/classes.md DESTINATION ${RAWFX_INSTALL_DOC_DIR} OPTIONAL)

set(CPACK_PACKAGE_NAME rawfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The rawfx authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${RAWFX_SUMMARY}")
set(CPACK_PACKAGE_CONTACT "rawfx maintainers <rawfx@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME rawfx-${PROJECT_VERSION}-${RAWFX_PLATFORM})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

# CPack's own archive generators list a folder's entries in the order the file system gives
# them, which differs between two checkouts: the archive is made by cmake/make_archive.cmake
# instead, from the tree CPack stages, with sorted entries, fixed times and owner 0.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/make_archive.cmake)
set(CPACK_RAWFX_ARCHIVE_FORMAT ${RAWFX_ARCHIVE_FORMAT})
set(CPACK_RAWFX_SOURCE_DATE_EPOCH ${RAWFX_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_generators.cmake)

if(TARGET rawfx-cli)
  include(${CMAKE_SOURCE_DIR}/cmake/debian_copyright.cmake)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
