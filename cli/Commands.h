#pragma once

#include "cli/CommandLine.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace cli {

// Where a command writes and reads. `terminal` says whether `out` is a terminal; `columns`, when
// given, its width now (0: not known), which what is drawn in place keeps within.
struct Console {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool terminal = false;
    std::function<int()> columns = {};
    // Whether `out` and `err` go to the system's journal: their lines then carry a priority.
    bool outJournal = false;
    bool errJournal = false;
};

// Runs the command of `options` against the probes the platform services reach (the system's,
// or a virtual world that serves them). Returns the exit status.
int runCommand(const Options& options, Console& console);

// The line the "no probe" and "cannot open" errors, and the listing, end with.
inline constexpr const char* doctorHint = "A probe missing or not opening? 'quorvex-update-cli doctor' tells why.";

// Whether an error of opening a probe is about reaching it (the node, the driver, another
// program holding it), which the doctor looks into.
bool aboutReachingTheProbe(const std::string& message);

// Flushes the question already written to `console.err` and reads the answer: true for a yes.
bool answeredYes(Console& console);

} // namespace cli
