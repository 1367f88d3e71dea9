/*
 * On POSIX, arguments and error text pass through as bytes, unconverted.
 */
#include <cstdio>

#include "usage.h"

namespace tsv2csv::usage {

const char* const help_switch = nullptr;
const char manual[] = "man tsv2csv";

char** utf8_arguments(int&, char** argv) { return argv; }

// fputs adds no newline itself.
void write_error(const char* text) { std::fputs(text, stderr); }

}  // namespace tsv2csv::usage
