# Read by cpack before each generator runs (CPACK_PROJECT_CONFIG_FILE).
# The Debian package's archives take their times from SOURCE_DATE_EPOCH, as ours do; cpack run
# by the build's package target would otherwise see no such variable.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_RAWFX_SOURCE_DATE_EPOCH})
# Our archive holds the installed tree itself (bin/, lib/, share/ or the DLL at the top); the
# Debian package installs under /usr.
if(CPACK_GENERATOR STREQUAL "External")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
