// A cheap counter of processor ticks, where the platform has one.
#pragma once

namespace bench {

bool has_ticks();
unsigned long long ticks();

}  // namespace bench
