# cmake -DCPACK=... -DCONFIG=.../CPackSourceConfig.cmake -DSOURCE_DIR=... -DWORK=... [-DGIT=...] -P source_tarball_test.cmake
# The source tarball holds the source files and their MANIFEST, and nothing
# else that lies in the tree.  The source files are those git tracks in
# SOURCE_DIR, or those its MANIFEST lists in an unpacked tarball.  Copies of
# them are packed with the build's CPack configuration, beside untracked and
# git-ignored files and folders of the kinds a working tree gathers: once as
# a clone (where git is installed), once as an unpacked tarball.
if(EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -c core.quotePath=false ls-files WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
else()
  file(STRINGS "${SOURCE_DIR}/MANIFEST" listed)
endif()
set(want ${listed} MANIFEST)
list(SORT want)

set(extras notes.txt .vscode/settings.json wineprefix/system.reg tests/__pycache__/e2e_test.cpython-311.pyc
    build/test/CMakeCache.txt)

function(make_tree tree)
  file(REMOVE_RECURSE "${tree}")
  foreach(f IN LISTS listed)
    get_filename_component(dir "${f}" DIRECTORY)
    file(COPY "${SOURCE_DIR}/${f}" DESTINATION "${tree}/${dir}")
  endforeach()
endfunction()

function(add_extras tree)
  foreach(f IN LISTS extras)
    file(WRITE "${tree}/${f}" "not a source file\n")
  endforeach()
endfunction()

# Packs the tree and checks the tarball's files and its MANIFEST.
function(expect_packed tree what)
  set(out "${WORK}/out")
  file(REMOVE_RECURSE "${out}")
  execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${out}" -D "TSV2CSV_SOURCE_DIR=${tree}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(GLOB tarball "${out}/*.tar.gz")
  if(NOT rc EQUAL 0 OR NOT tarball)
    message(FATAL_ERROR "${what}: cpack failed (${rc}):\n${log}")
  endif()
  file(REMOVE_RECURSE "${out}/unpacked")
  file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${out}/unpacked")
  file(GLOB top "${out}/unpacked/*")
  file(GLOB_RECURSE got RELATIVE "${top}" "${top}/*")
  list(SORT got)
  if(NOT got STREQUAL want)
    set(extra ${got})
    list(REMOVE_ITEM extra ${want})
    set(missing ${want})
    list(REMOVE_ITEM missing ${got})
    message(FATAL_ERROR "${what}: the tarball holds more than the source files (${extra}) "
                        "or misses some (${missing})")
  endif()
  file(STRINGS "${top}/MANIFEST" manifest)
  if(NOT manifest STREQUAL listed)
    message(FATAL_ERROR "${what}: the tarball's MANIFEST is not the list of its source files: ${manifest}")
  endif()
  set(unpacked "${top}" PARENT_SCOPE)
endfunction()

if(GIT)
  # A clone: what git tracks is the list, not a MANIFEST left in the tree.
  set(clone "${WORK}/clone")
  make_tree("${clone}")
  execute_process(COMMAND "${GIT}" init -q WORKING_DIRECTORY "${clone}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${GIT}" add -A WORKING_DIRECTORY "${clone}" COMMAND_ERROR_IS_FATAL ANY)
  add_extras("${clone}")
  file(WRITE "${clone}/MANIFEST" "notes.txt\n")
  expect_packed("${clone}" "from a clone")
endif()

# An unpacked tarball, without git: its MANIFEST is the list.  Where git is
# installed, the tarball just made, so that a tarball packs itself again.
set(tree "${WORK}/unpacked")
file(REMOVE_RECURSE "${tree}")
if(GIT)
  file(RENAME "${unpacked}" "${tree}")
else()
  make_tree("${tree}")
  string(REPLACE ";" "\n" manifest "${listed}")
  file(WRITE "${tree}/MANIFEST" "${manifest}\n")
endif()
add_extras("${tree}")
expect_packed("${tree}" "from an unpacked tarball")
file(REMOVE_RECURSE "${WORK}")
