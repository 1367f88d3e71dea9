// A block that holds a reading's stop byte, converted as far as the stop:
// the kernels convert a copy of it in which the stop byte and all after it
// are plain, so that the output of the bytes before the stop is the block's,
// then take back the plain bytes' output, one byte each.  Each kernel file
// includes its own copy (internal linkage).
#pragma once

#include <cstddef>

namespace tsv2csv {
namespace {

// The copy covers what a block's conversion reads past its end.
constexpr std::size_t kStopCopy = 64;

}  // namespace
}  // namespace tsv2csv
