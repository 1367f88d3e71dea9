// The x86 instruction sets of the kernels, each written once: the target
// attribute that a kernel file compiles its functions with, and beside it the
// CPU check by which choose_x86.cpp lets them run.  Only the functions so
// marked use the instruction set; the rest of the program runs on any x86.
#pragma once

#define TSV2CSV_SSE2 __attribute__((target("sse2")))
#define TSV2CSV_SSSE3 __attribute__((target("ssse3")))
#define TSV2CSV_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace tsv2csv {

inline bool cpu_has_sse2() { return __builtin_cpu_supports("sse2"); }  // not every 32-bit x86 CPU has it
inline bool cpu_has_ssse3() { return __builtin_cpu_supports("ssse3"); }
inline bool cpu_has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace tsv2csv
