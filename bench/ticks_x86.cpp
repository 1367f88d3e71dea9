// x86: the time-stamp counter, which runs at a fixed rate near (not equal
// to) the core clock.
#include <x86intrin.h>

#include "ticks.h"

namespace bench {

bool has_ticks() { return true; }
unsigned long long ticks() { return __rdtsc(); }

}  // namespace bench
