#pragma once

#include <functional>
#include <iosfwd>

namespace cli {

// Where a command writes and reads. `terminal` says whether `out` is a terminal; `columns`, when
// given, its width now (0: not known), which what is drawn in place keeps within.
struct Console {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool terminal = false;
    std::function<int()> columns = {};
};

// Flushes the question already written to `console.err` and reads the answer: true for a yes.
bool answeredYes(Console& console);

} // namespace cli
