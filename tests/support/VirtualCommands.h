#pragma once

#include "cli/Commands.h"
#include "cli/VirtualProbes.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The command-line updater's commands against virtual probes on virtual time. The test holds the
// world, so it can look at the probes afterwards; a command leaves no handle or request open.
class VirtualCommands : public ::testing::Test {
protected:
    explicit VirtualCommands(const sim::WorldOptions& options = {}) : world(options) {}

    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u) << "a command left a handle open";
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // Parses `arguments`; their --virtual probes and --fault faults go into the test's world. The
    // command reads `input`; what it says is added to `out` and `err`. Returns its exit status.
    int run(const std::vector<std::string>& arguments, const std::string& input = {})
    {
        cli::ParsedArguments parsed = cli::parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(cli::setUpVirtualProbes(world, parsed.options.virtualProbes, parsed.options.faults), "");
        std::istringstream in(input);
        cli::Console console{out, err, in, false};
        return cli::runCommand(parsed.options, console);
    }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    std::ostringstream out;
    std::ostringstream err;
};

} // namespace testsupport
