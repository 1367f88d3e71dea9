# Run by CPack before it makes the source tarball: copies the files of the
# tarball from TSV2CSV_SOURCE_DIR into TSV2CSV_SOURCE_TREE, which CPack then
# packs whole.  They are the files git tracks or, in an unpacked tarball,
# which has no git, those its MANIFEST lists; their list goes with them as
# MANIFEST.  Whatever else lies in the tree (build folders, a wine prefix,
# an editor's files) stays out.
set(src "${TSV2CSV_SOURCE_DIR}")
set(tree "${TSV2CSV_SOURCE_TREE}")
if(EXISTS "${src}/.git")
  if(NOT TSV2CSV_GIT)
    message(FATAL_ERROR "git is needed to list the files of ${src}")
  endif()
  # (Not -z: a CMake string cannot hold a NUL.  Names git would quote are
  # refused below.)
  execute_process(COMMAND "${TSV2CSV_GIT}" -c core.quotePath=false ls-files
                  WORKING_DIRECTORY "${src}" OUTPUT_VARIABLE files RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${src}")
  endif()
  string(REGEX REPLACE "\n$" "" files "${files}")
  string(REPLACE "\n" ";" files "${files}")
elseif(EXISTS "${src}/MANIFEST")
  file(STRINGS "${src}/MANIFEST" files)
else()
  message(FATAL_ERROR "${src} has neither git nor a MANIFEST: which files are the sources is unknown")
endif()

file(REMOVE_RECURSE "${tree}")
file(MAKE_DIRECTORY "${tree}")
set(manifest "")
foreach(f IN LISTS files)
  if(f MATCHES "^\"|[;\\]" OR f STREQUAL "MANIFEST")
    message(FATAL_ERROR "cannot pack a source file named '${f}'")
  endif()
  if(NOT EXISTS "${src}/${f}" OR IS_DIRECTORY "${src}/${f}")
    message(FATAL_ERROR "listed but not a file in ${src}: ${f}")
  endif()
  get_filename_component(dir "${f}" DIRECTORY)
  file(COPY "${src}/${f}" DESTINATION "${tree}/${dir}")  # its mode with it
  string(APPEND manifest "${f}\n")
endforeach()
file(WRITE "${tree}/MANIFEST" "${manifest}")
file(CHMOD "${tree}/MANIFEST" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
