// Standard input and output as raw byte streams: read some, write all, and say
// which kind of failure happened.  Nothing here knows about quoting.
#pragma once

#include <cstddef>

#include "text_conventions.h"

namespace tsv2csv::io {

// Puts the standard streams into the state the filter needs (done once).
// Tuning that the system refuses is skipped silently.
void setup_streams();

// The line-end conventions of this platform's text files.
TextConventions platform_text();

// Reads up to n bytes from standard input into buf.  Returns the count, 0 at
// the end of input, or -1 with err set.  Interrupted reads are retried.
long read_input(unsigned char* buf, std::size_t n, int& err);

// Writes all n bytes of buf to standard output.  Returns false with err set.
bool write_output(const unsigned char* buf, std::size_t n, int& err);

// Writes out what the platform's output still holds at the end (on Windows,
// a console's unfinished UTF-8 sequence).  Returns false with err set.
bool finish_output(int& err);

// True when standard output is a regular file.
bool output_is_file();

// True when more input can be read at once, without waiting for it.
bool input_waiting();

// True when a write failed because the reader of the output has gone.
bool is_broken_pipe(int err);

// True when standard input is a regular file with input still unread and
// standard output is that same file: the filter would read its own output.
bool input_is_output();

// The platform's one read from standard input and one write to standard
// output, as read(2) and write(2): a count, or -1 with errno set.  The loops
// above are built on them, the same on every platform.
long raw_read(unsigned char* buf, std::size_t n);
long raw_write(const unsigned char* buf, std::size_t n);

// Block until standard input can be read or standard output written, after
// a raw call on a non-blocking descriptor said EAGAIN: 0, or -1 with errno
// set.  Ready includes a hang-up or an error, which the next call reports.
int raw_wait_readable();
int raw_wait_writable();

}  // namespace tsv2csv::io
