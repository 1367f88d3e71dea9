# What the build puts into the program's file header beside the code, read
# back from the linked program: a flag or resource the toolchain dropped
# would show nowhere else.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -P binary_test.cmake
#   cmake -DPROGRAM=<file.exe> -DOBJDUMP=<objdump> -DWINDRES=<windres> -DVERSION=<x.y.z> -P binary_test.cmake
set(expect "")
if(WINDRES)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
  # Windows: randomised base, no executable data, Vista as the floor; the
  # version information and the manifest as resources.
  list(APPEND expect "MajorSubsystemVersion\t6\n" "MinorSubsystemVersion\t0\n" "DYNAMIC_BASE" "NX_COMPAT")
  # The manifest names the program's processor; a 64-bit program is
  # randomised across all of its address space too.
  if(header MATCHES "file format pei-x86-64")
    list(APPEND expect "HIGH_ENTROPY_VA" "processorArchitecture=\"\"amd64\"\"")
  else()
    list(APPEND expect "processorArchitecture=\"\"x86\"\"")
  endif()
  execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc OUTPUT_VARIABLE resources COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND header "${resources}")
  list(APPEND expect "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
       "VALUE \"ProductName\", \"tsv2csv\"" "VALUE \"FileDescription\"" "VALUE \"LegalCopyright\", \"Copyright"
       "level=\"\"asInvoker\"\"" "{e2011457-1546-43c5-a5fe-008deee3d3f0}" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
else()
  # ELF: relocations read-only after start-up, every symbol bound before it.
  execute_process(COMMAND ${READELF} -lW -d ${PROGRAM} OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND expect "GNU_RELRO" "BIND_NOW")
endif()
foreach(text IN LISTS expect)
  string(FIND "${header}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: no \"${text}\" in its header or resources")
  endif()
endforeach()
