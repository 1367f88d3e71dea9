// tsv2csv: tab-separated text on standard input to quoted comma-separated text
// on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "streams.h"
#include "usage.h"

using namespace tsv2csv;

namespace {

alignas(io::kBufferAlign) unsigned char in_buf[io::kReadSize];
alignas(io::kBufferAlign) unsigned char out_buf[io::Output::buffer_size(Converter::max_output(io::kReadSize))];

int fail(const char* what, int err) {
  std::fprintf(stderr, "tsv2csv: %s: %s\n", what, std::strerror(err));
  return 1;
}

// Every write is a write(2), so the last one is checked like the others and
// nothing is left in a buffer for the exit to lose.
int write_failed(int err) {
  // A reader that has gone is the normal end of a pipeline: no message.
  if (io::is_broken_pipe(err)) return 1;
  return fail("write error", err);
}

// The input is always standard input, so an operand can only be "-".
// Anything else, above all a file name, is refused before a byte is read:
// converting standard input instead would pass off the wrong result (an
// empty one, in a script) as success.  The first --help or --version before
// "--" wins over everything else; after "--" every argument is an operand.
struct Arguments {
  enum class Request { convert, help, version, refused } request = Request::convert;
  Reading reading = Reading::plain;
  const char* refused = nullptr;  // the argument refused
  bool unknown_option = false;    // it was refused as an option, not an operand
  bool input_twice = false;       // it was a second "-"
  bool conflict = false;          // both readings asked for
};

Arguments parse(int argc, char** argv) {
  auto is = [](const char* arg, const char* s) { return s != nullptr && std::strcmp(arg, s) == 0; };
  Arguments a;
  for (int i = 1; i < argc && !is(argv[i], "--"); ++i) {
    const char* arg = argv[i];
    if (is(arg, "--help") || is(arg, "-h") || is(arg, usage::help_switch)) {
      a.request = Arguments::Request::help;
      return a;
    }
    if (is(arg, "--version")) {
      a.request = Arguments::Request::version;
      return a;
    }
  }
  // A repeated option means what it means once.  Standard input named twice
  // is refused like any other second input: the program reads one.
  bool quoted = false, escaped = false, options = true, input_named = false;
  for (int i = 1; i < argc && a.refused == nullptr; ++i) {
    const char* arg = argv[i];
    if (options && is(arg, "--")) {
      options = false;
    } else if (options && is(arg, "--quoted")) {
      quoted = true;
    } else if (options && is(arg, "--escaped")) {
      escaped = true;
    } else if (is(arg, "-") && !input_named) {
      input_named = true;
    } else {
      a.refused = arg;
      a.input_twice = is(arg, "-");
      a.unknown_option = options && arg[0] == '-' && !a.input_twice;
      a.request = Arguments::Request::refused;
    }
  }
  if (a.refused == nullptr && quoted && escaped) {
    a.request = Arguments::Request::refused;
    a.conflict = true;
  }
  a.reading = quoted ? Reading::quoted : escaped ? Reading::escaped : Reading::plain;
  return a;
}

const char kUsageLine[] = "usage: tsv2csv [--quoted | --escaped] < input.tsv > output.csv\n";

// Help and version go out through the same writes as the conversion, with
// the platform's line ends, so that a reader that has gone ends them just as
// quietly and any other failure reads the same.
int print(const char* text) {
  static char buf[4096];
  const bool crlf = io::platform_text().crlf_line_ends;
  std::size_t n = 0;
  for (const char* c = text; *c != '\0' && n + 2 <= sizeof buf; ++c) {
    if (*c == '\n' && crlf) buf[n++] = '\r';
    buf[n++] = *c;
  }
  io::setup_streams();
  int err = 0;
  if (!io::write_output(reinterpret_cast<const unsigned char*>(buf), n, err) || !io::finish_output(err))
    return write_failed(err);
  return 0;
}

int help() {
  const char* other = usage::help_switch;
  static char text[2048];
  std::snprintf(text, sizeof text,
                "tsv2csv: tab-separated text on standard input to comma-separated text\n"
                "on standard output, every field between double quotes.\n"
                "\n"
                "%s"
                "       tsv2csv --help     this text (also -h%s%s)\n"
                "       tsv2csv --version  the version\n"
                "\n"
                "Readings of the input:\n"
                "  (none)     plain: a tab ends a field and a line feed a record, always\n"
                "  --quoted   as spreadsheets and CSV libraries write it: a field that\n"
                "             starts with \" runs to the next \" that is not doubled (\"\")\n"
                "             and may hold tabs and line breaks; an empty field without\n"
                "             quotes, a NULL, is written without quotes\n"
                "  --escaped  as databases write it: \\t \\n \\r \\\\ \\0 \\b \\f \\v stand for\n"
                "             their bytes, a backslash before a tab or a line break\n"
                "             makes it content, and a field that is exactly \\N is a\n"
                "             NULL, written as an empty field without quotes\n"
                "A record that is one NULL is written \"\", not as an empty line.\n"
                "\n"
                "Only standard input is read: tsv2csv data.tsv is refused; use\n"
                "tsv2csv < data.tsv.\n"
                "Encodings: UTF-8 (with or without the signature EF BB BF) and any\n"
                "other bytes are converted as they are; UTF-16LE or UTF-16BE that\n"
                "starts with its byte order mark is written as UTF-8 with EF BB BF.\n"
                "Exit status: 0 converted; 1 a read or write error, UTF-16 input that\n"
                "ends in half a code unit or holds an unpaired surrogate, or quoted\n"
                "input with text after a closing quote or a quoted field left open;\n"
                "2 a usage error.\n"
                "Manual: %s\n",
                kUsageLine, other ? ", " : "", other ? other : "", usage::manual);
  return print(text);
}

int version() { return print("tsv2csv " TSV2CSV_VERSION "\n"); }

// The status of a usage error, apart from the 1 of a failed run.  The first
// argument refused is named; a conflict is reported only when none is.  The
// argument goes out as it was typed, on Windows too (usage.h).
int refuse(const Arguments& a) {
  static char text[8192];
  const char* other = usage::help_switch;
  if (a.conflict) {
    std::snprintf(text, sizeof text, "tsv2csv: --quoted and --escaped cannot be used together\n%s", kUsageLine);
  } else if (a.unknown_option) {
    std::snprintf(text, sizeof text,
                  "tsv2csv: unknown option '%s': the options are --quoted, --escaped, --help, -h%s%s and "
                  "--version\n%s",
                  a.refused, other ? ", " : "", other ? other : "", kUsageLine);
  } else if (a.input_twice) {
    std::snprintf(text, sizeof text, "tsv2csv: unexpected argument '-': standard input is named once already\n%s",
                  kUsageLine);
  } else {
    std::snprintf(text, sizeof text, "tsv2csv: unexpected argument '%s': the input is read from standard input\n%s",
                  a.refused, kUsageLine);
  }
  usage::write_error(text);
  return 2;
}

// Faults of the input were written as best they could be; they are reported
// after all the output, each once.
int report_faults(const Converter& conv) {
  if (conv.had_unpaired_surrogate()) std::fputs("tsv2csv: input holds an unpaired UTF-16 surrogate\n", stderr);
  if (conv.ended_with_half_unit()) std::fputs("tsv2csv: input ends with half a UTF-16 code unit\n", stderr);
  const auto after = static_cast<unsigned long long>(conv.text_after_quote_line());
  const auto open = static_cast<unsigned long long>(conv.open_quote_line());
  if (after > 0) std::fprintf(stderr, "tsv2csv: line %llu: text after the closing quote of a quoted field\n", after);
  if (open > 0) std::fprintf(stderr, "tsv2csv: input ends inside a quoted field that opened on line %llu\n", open);
  return conv.had_unpaired_surrogate() || conv.ended_with_half_unit() || after > 0 || open > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  argv = usage::utf8_arguments(argc, argv);
  const Arguments args = parse(argc, argv);
  switch (args.request) {
    case Arguments::Request::refused:
      return refuse(args);
    case Arguments::Request::help:
      return help();
    case Arguments::Request::version:
      return version();
    case Arguments::Request::convert:
      break;
  }
  io::setup_streams();
  // Appending to the file being read would read its own output back, and
  // grow it until the disk is full.
  if (io::input_is_output()) {
    std::fputs("tsv2csv: input file is output file\n", stderr);
    return 1;
  }
  Converter conv(io::platform_text(), best_path(), args.reading);
  io::Output out(out_buf);
  for (;;) {
    int err = 0, werr = 0;
    const long n = io::read_input(in_buf, io::kReadSize, err);
    if (n < 0) {
      // What was converted goes out first.  The record is left open (and a
      // held CR undecided): the output stays a prefix of the full conversion
      // rather than pretending the input ended there.
      if (!out.finish(0, werr)) return write_failed(werr);
      return fail("read error", err);
    }
    const auto got = static_cast<std::size_t>(n);
    std::size_t len = conv.feed(in_buf, got, out.next());
    if (got > 0 && !conv.ended()) {
      if (!out.write(len, got == io::kReadSize, werr)) return write_failed(werr);
      continue;
    }
    len += conv.finish(out.next() + len);
    if (!out.finish(len, werr)) return write_failed(werr);
    return report_faults(conv);
  }
}
