# The same sources give the same bytes, wherever and whenever they are built.

# The one date the packages carry (their file times and the Debian
# changelog): the caller's SOURCE_DATE_EPOCH, else the last commit's time,
# else the time of CMakeLists.txt, which the source tarball stores as that
# commit's.  Set in the environment, it also dates string(TIMESTAMP).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TSV2CSV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(TSV2CSV_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE TSV2CSV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT TSV2CSV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt TSV2CSV_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${TSV2CSV_SOURCE_DATE_EPOCH}")
endif()

# No build folder or source folder path in the objects (__FILE__, debug
# information); Debug builds keep them for the debugger.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(cxx_not_debug "$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>")
  add_compile_options("$<${cxx_not_debug}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<${cxx_not_debug}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()
# A PE file carries its link time unless told not to.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(LINKER:--no-insert-timestamp)
endif()
# Directories made by the install rules do not depend on the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
