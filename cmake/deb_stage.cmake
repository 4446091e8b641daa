# Run by CPack on the staged files of each Debian package, before it packs
# them, to do what Debian's own package builds do at that point:
# - make every folder rwxr-xr-x, whatever the umask of the installation
#   (install rules set the files' modes, not the folders');
# - strip the commands of their symbols, and the static libraries of their
#   debugging symbols, both of the compiler's notes (.comment, .note), as
#   dh_strip does;
# - compress manual pages and changelogs with gzip -9n, as dh_compress does
#   (-n leaves out the name and time stamp, so a rebuild gives the same
#   bytes).
# Install rules give plain files, which a plain cmake --install keeps as
# they are, so a new command or page is one ordinary install() line.
file(GLOB folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
file(CHMOD_RECURSE ${folders} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(notes --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(file MATCHES "/s?bin/[^/]+$")
    execute_process(COMMAND ${CPACK_STY_STRIP} ${notes} "${file}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "\\.a$")
    execute_process(COMMAND ${CPACK_STY_STRIP} --strip-debug ${notes} --enable-deterministic-archives
                            "${file}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "/share/man/.+/[^/]+\\.[1-9][a-z]*$"
         OR file MATCHES "/share/doc/[^/]+/changelog(\\.Debian)?$")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
