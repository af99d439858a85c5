// An lcov tracefile of a run: every source line the line table knows in the image, with how
// many times its code ran (the most any of its instructions ran), and every function with a line, with how many
// times it was entered. `lcov -a` merges such files and `genhtml` makes the HTML report.
#pragma once

#include <ostream>
#include <string>

#include "formats/elf.h"
#include "instruments/coverage.h"
#include "instruments/line_table.h"

namespace tarvo {

// `test` names the run in the file's TN: line (letters, digits and `_`; empty: none).
void write_lcov(std::ostream &out, const LineTable &lines, const ElfImage &image, const Coverage &coverage,
                const std::string &test = "");

}  // namespace tarvo
