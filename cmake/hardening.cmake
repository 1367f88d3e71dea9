# The hardening a distribution builds its packages with, for every build but
# Debug (at -O0 nothing is fortified) and the sanitizer builds (which check
# more than this): fortified C library calls, stack canaries, stack clash
# probes, control-flow markers on x86, and a read-only relocation table bound
# at start-up.  Each flag only where the toolchain has it.  They cost the
# conversion next to nothing: callgrind counts at most 0.15 % more
# instructions per byte on the benchmark data, a few thousand per run.
#
# Windows: the linker marks the program for address randomisation and a
# non-executable stack and heap by default (--dynamicbase, --nxcompat), and
# large stack frames are always probed (___chkstk_ms).  Canaries and
# fortified calls would come from GCC 12's libssp, whose start-up seeds the
# canary through ADVAPI32.dll: measured under wine, that doubles the start
# of every run (median 66 to 124 ms on an empty input, hyperfine, 20 runs)
# and costs the 64 MiB plain-text benchmark a third of its speed.  So none
# there.
if(WIN32)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(hardening_compile "")
set(hardening_link "")
# (Keeping the definition out of a check: it needs optimisation to take
# effect, and a build that sets it itself would be told it is redefined.)
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  list(APPEND hardening_compile -D_FORTIFY_SOURCE=2)
endif()
set(flags -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  list(APPEND flags -fcf-protection)
endif()
foreach(flag IN LISTS flags)
  string(MAKE_C_IDENTIFIER "TSV2CSV_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    list(APPEND hardening_compile ${flag})
  endif()
endforeach()
check_linker_flag(CXX "LINKER:-z,relro,-z,now" TSV2CSV_HAS_RELRO_NOW)
if(TSV2CSV_HAS_RELRO_NOW)
  list(APPEND hardening_link "LINKER:-z,relro,-z,now")
endif()

set(not_debug "$<NOT:$<CONFIG:Debug>>")
foreach(flag IN LISTS hardening_compile)
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,${not_debug}>:${flag}>")
endforeach()
foreach(flag IN LISTS hardening_link)
  add_link_options("$<${not_debug}:${flag}>")
endforeach()
