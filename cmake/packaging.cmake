# Release packages made by CPack from the install rules: the Debian package
# on Linux, the zip on Windows (named -win32 or -win64 by CPack after the
# build's pointer size), and the source tarball.  The package, package-win32
# and package-win64 workflow presets run it and leave the packages in build/.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the tsv2csv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert tab-separated text to quoted CSV")
set(CPACK_PACKAGE_DESCRIPTION
    "tsv2csv is a filter that reads tab-separated text on standard input and\n"
    "writes it to standard output as comma-separated text with every field\n"
    "between double quotes and inner quotes doubled. Its options read the\n"
    "quoted cells that spreadsheets and CSV libraries write (--quoted) and\n"
    "the backslash escapes and NULLs that databases write (--escaped). It\n"
    "streams input of any size in constant memory and writes each line as\n"
    "soon as it has read it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# CPack stamps every file in the archives with SOURCE_DATE_EPOCH when it is
# set in its environment: the source date found at configure time.  For the
# source tarball it first copies the files to pack (cmake/source-tree.cmake,
# below); a test points TSV2CSV_SOURCE_DIR (cpack -D) at a tree of its own.
find_package(Git QUIET)
set(source_tree_marker "${PROJECT_BINARY_DIR}/source-tree;/")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY CONTENT [[
set(ENV{SOURCE_DATE_EPOCH} "@TSV2CSV_SOURCE_DATE_EPOCH@")
if(CPACK_INSTALLED_DIRECTORIES STREQUAL "@source_tree_marker@")
  if(NOT DEFINED TSV2CSV_SOURCE_DIR)
    set(TSV2CSV_SOURCE_DIR "@PROJECT_SOURCE_DIR@")
  endif()
  set(TSV2CSV_SOURCE_TREE "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/source-tree")
  set(TSV2CSV_GIT "@GIT_EXECUTABLE@")
  include("@CMAKE_CURRENT_LIST_DIR@/source-tree.cmake")
  set(CPACK_INSTALLED_DIRECTORIES "${TSV2CSV_SOURCE_TREE};/")
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-dirs.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TSV2CSV_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C library dependency as dpkg-shlibdeps finds it in the program.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # One package of the program with the documents Debian asks for, which
  # an install from source leaves out (doc/CMakeLists.txt).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()

# The source tarball: the tracked files and their MANIFEST, copied by the
# project's CPack configuration above into a folder that it packs instead of
# this placeholder, every file in it whatever its name.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${source_tree_marker}")
set(CPACK_SOURCE_IGNORE_FILES "")
include(CPack)
