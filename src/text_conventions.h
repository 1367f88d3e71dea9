// What a platform's text files mean by their control bytes: the streams say
// which conventions hold, and the converter applies them.
#pragma once

namespace tsv2csv {

struct TextConventions {
  bool ctrl_z_ends_input = false;  // 0x1A is the end-of-file mark
  bool crlf_line_ends = false;     // a line end is written as CR LF
};

}  // namespace tsv2csv
