# Run by cpack after the files are staged, before they are packed: for the
# Debian package, compresses the man page and adds the compressed changelog,
# as Debian's policy asks (gzip -9n: no name or time stamp in the header),
# and strips the compiler's .comment and .note sections from the program.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE stagedManPages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/quorvet.1")
if(NOT stagedManPages)
  message(FATAL_ERROR "no staged man page under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS stagedManPages)
  get_filename_component(man1 "${page}" DIRECTORY)
  get_filename_component(prefix "${man1}/../../.." ABSOLUTE)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  set(docDir "${prefix}/share/doc/quorvet")
  file(MAKE_DIRECTORY "${docDir}")
  execute_process(COMMAND "${CPACK_QUORVET_STRIP}" --remove-section=.comment --remove-section=.note
    "${prefix}/bin/quorvet" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9nc "${CPACK_QUORVET_CHANGELOG}"
    OUTPUT_FILE "${docDir}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
