# Reproducible builds: the same commit gives the same bytes, built in any folder at any time
# (the rules of Debian's reproducible-builds work). What would differ otherwise:
# - the folders, which compilers write into the code (__FILE__, assertion messages, debug
#   information): -ffile-prefix-map writes them relative to the tree;
# - the link time, which the PE linker stamps into every DLL and executable header;
# - the packaging time and the packager's user, which archives record for every entry: they
#   take SOURCE_DATE_EPOCH and owner 0 instead (cmake/packaging.cmake).

# SOURCE_DATE_EPOCH: the environment's, else the time of the last commit. A tree without its
# history and without the variable falls back to 1980-01-01, the earliest time a zip entry can
# hold, so that such a build is still the same every time.
set(RAWFX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(RAWFX_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE RAWFX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      set(RAWFX_SOURCE_DATE_EPOCH "")
    endif()
  endif()
endif()
if(NOT RAWFX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(RAWFX_SOURCE_DATE_EPOCH 315532800)
endif()

# The build folder last: gcc tries the maps from the last given, so a build folder inside the
# source tree (build/<preset>) is mapped as a whole, not as a part of the sources.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
# Folders made by the install step get these modes whatever the packager's umask, so that the
# Debian package, which keeps the staged tree's modes, is the same from every build. Set before
# any install rule: each rule takes the value it finds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
