/*
 * Supplies the POSIX help texts; the null switch must not be compared as a string.
 */
#include "usage.h"

namespace tsv2csv::usage {

const char* const help_switch = nullptr;
const char manual[] = "man tsv2csv";

}  // namespace tsv2csv::usage
