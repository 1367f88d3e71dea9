# What the build puts into the program's file header beside the code, read
# back from the linked program: a flag the toolchain dropped would show
# nowhere else.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -P binary_test.cmake
set(expect "")
# ELF: relocations read-only after start-up, every symbol bound before it.
execute_process(COMMAND ${READELF} -lW -d ${PROGRAM} OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
list(APPEND expect "GNU_RELRO" "BIND_NOW")
foreach(text IN LISTS expect)
  string(FIND "${header}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: no \"${text}\" in its header or resources")
  endif()
endforeach()
