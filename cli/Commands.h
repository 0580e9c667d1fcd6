#pragma once

#include "cli/CommandLine.h"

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

// Runs the command of `options` against the probes the platform services reach (the system's,
// or a virtual world that serves them). Returns the exit status.
int runCommand(const Options& options, Console& console);

// Flushes the question already written to `console.err` and reads the answer: true for a yes.
bool answeredYes(Console& console);

} // namespace cli
