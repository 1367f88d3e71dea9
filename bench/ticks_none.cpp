// Platforms without a counter the benchmark can read: wall time only.
#include "ticks.h"

namespace bench {

bool has_ticks() { return false; }
unsigned long long ticks() { return 0; }

}  // namespace bench
