// The parts of the usage text that differ by platform, and the arguments and
// the usage errors as text, which differ too.
#pragma once

namespace tsv2csv::usage {

// The platform's own spelling of a request for help, beside --help and -h:
// "/?" on Windows, nullptr where there is none.
extern const char* const help_switch;

// Where the full manual is, as the help names it.
extern const char manual[];

// The program's arguments as UTF-8, the text of the rest of the program:
// argv itself where the system hands them over as bytes; on Windows, whose
// argv holds them in the ANSI code page (where a character it lacks becomes
// '?'), the system's UTF-16 arguments converted.  Sets argc to their count.
char** utf8_arguments(int& argc, char** argv);

// Writes a usage error (UTF-8, '\n' line ends) to standard error as the
// program's output goes out: bytes with the platform's line ends, and on a
// Windows console the characters.
void write_error(const char* text);

}  // namespace tsv2csv::usage
