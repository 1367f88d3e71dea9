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
    "between double quotes and inner quotes doubled. It takes no options,\n"
    "streams input of any size in constant memory and writes each line as\n"
    "soon as it has read it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# CPack stamps every file in the archives with SOURCE_DATE_EPOCH when it is
# set in its environment: the source date found at configure time.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
     CONTENT "set(ENV{SOURCE_DATE_EPOCH} \"${TSV2CSV_SOURCE_DATE_EPOCH}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-dirs.cmake)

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
endif()

# The source tarball: the tree as it is, without build folders or git.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_dir_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_dir_re}/build/" "^${source_dir_re}/\\.git/"
    "^${source_dir_re}/\\.git$")
include(CPack)
