# The Windows program's version information and manifest, compiled by
# windres from files configured with project()'s version and the licence's
# copyright line.
enable_language(RC)
set(version "")
foreach(part MAJOR MINOR PATCH TWEAK)  # Windows versions have four numbers
  if(PROJECT_VERSION_${part} STREQUAL "")
    list(APPEND version 0)
  else()
    list(APPEND version ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE ";" "," TSV2CSV_VERSION_COMMAS "${version}")
string(REPLACE ";" "." TSV2CSV_VERSION_QUAD "${version}")
# The manifest names the processor the program is built for.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TSV2CSV_MANIFEST_ARCH amd64)
else()
  set(TSV2CSV_MANIFEST_ARCH x86)
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TSV2CSV_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
set(TSV2CSV_MANIFEST ${PROJECT_BINARY_DIR}/tsv2csv.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/tsv2csv_win32.manifest.in ${TSV2CSV_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/tsv2csv_win32.rc.in ${PROJECT_BINARY_DIR}/tsv2csv.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/tsv2csv.rc PROPERTIES OBJECT_DEPENDS ${TSV2CSV_MANIFEST})
# An object library of its own, so that the C++ warning flags do not reach
# windres.
add_library(tsv2csv_resources OBJECT ${PROJECT_BINARY_DIR}/tsv2csv.rc)
target_link_libraries(tsv2csv PRIVATE tsv2csv_resources)
# Vista is its floor, for GetFileInformationByHandleEx, and its header says
# so; the default, 4.0, claims Windows NT 4, where that import is missing.
target_link_options(tsv2csv PRIVATE LINKER:--major-subsystem-version,6,--minor-subsystem-version,0
                    LINKER:--major-os-version,6,--minor-os-version,0)
