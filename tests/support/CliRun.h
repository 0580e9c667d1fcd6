#pragma once

#include "cli/Commands.h"
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Runs the command-line updater's `arguments` as its main would, with nothing to read and no
// terminal; what it says replaces what `out` and `err` held. Returns its exit status.
inline int runCli(const std::vector<std::string>& arguments, std::ostringstream& out, std::ostringstream& err)
{
    out.str("");
    err.str("");
    cli::ParsedArguments parsed = cli::parseArguments(arguments);
    EXPECT_EQ(parsed.error, "");
    std::istringstream in;
    cli::Console console{out, err, in, false};
    return cli::runCommand(parsed.options, console);
}

} // namespace testsupport
