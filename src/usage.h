// The parts of the usage text that differ by platform.
#pragma once

namespace tsv2csv::usage {

// The platform's own spelling of a request for help, beside --help and -h:
// "/?" on Windows, nullptr where there is none.
extern const char* const help_switch;

// Where the full manual is, as the help names it.
extern const char manual[];

}  // namespace tsv2csv::usage
