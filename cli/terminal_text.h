// Text from files and file names made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::cli {

// `text` with everything a terminal would act on instead of showing written out as an escape:
// C0 controls, DEL and bytes that are not UTF-8 as \xHH (ESC is \x1b, CR \x0d), C1 controls and
// the bidirectional embedding, override and isolate marks as \uHHHH. A backslash stays as it is,
// so Windows paths read normally. Everything else, other scripts and emoji included, is unchanged.
std::string terminal_text(std::string_view text);

}  // namespace quietfile::cli
