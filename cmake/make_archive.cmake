# Makes the release archive from the tree CPack staged (the External generator's package
# script), so that two builds of one commit give the same bytes: entries sorted by name, every
# time SOURCE_DATE_EPOCH, owner and group 0, modes 644 and 755 whatever the umask, and no
# extra fields. The archive holds one folder named like itself, so that unpacking it into a
# folder of other files keeps them apart.
set(name ${CPACK_PACKAGE_FILE_NAME})
set(epoch ${CPACK_RAWFX_SOURCE_DATE_EPOCH})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/archive)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(COPY ${CPACK_TEMPORARY_DIRECTORY}/ DESTINATION ${work}/${name})

function(run)
  execute_process(${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "making ${name}.${CPACK_RAWFX_ARCHIVE_FORMAT} failed: ${ARGN}")
  endif()
endfunction()

run(COMMAND chmod -R u=rwX,go=rX ${name})
if(CPACK_RAWFX_ARCHIVE_FORMAT STREQUAL "zip")
  # A zip entry keeps its time as a local date: the file times are set and read in UTC.
  set(archive ${work}/${name}.zip)
  run(COMMAND find ${name} -exec touch -h -d @${epoch} {} +)
  run(COMMAND find ${name} -type f COMMAND env LC_ALL=C sort
      COMMAND env TZ=UTC zip -X -D -9 -q ${archive} -@)
else()
  set(archive ${work}/${name}.tar.gz)
  run(COMMAND tar --sort=name --mtime=@${epoch} --owner=0 --group=0 --numeric-owner
              --format=gnu -cf - ${name}
      COMMAND gzip -9 -n OUTPUT_FILE ${archive})
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
