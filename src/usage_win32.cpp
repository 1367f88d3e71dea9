/*
 * Supplies the Windows help texts; the header's extern declarations give these constants external
 * linkage.
 */
#include "usage.h"

namespace tsv2csv::usage {

const char* const help_switch = "/?";
const char manual[] = "README.txt, in the folder of tsv2csv.exe";

}  // namespace tsv2csv::usage
