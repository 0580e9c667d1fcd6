// The session's capture written by every model's installation at once, each on a thread of its
// own, on real time: read back, each probe's transfers are on its own interface, whole and paired;
// replayed, the fleet's threads answered at once, it ends as it did.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "platform/Pcapng.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

TEST(CaptureThreads, EachProbeOfAFleetOnItsOwnInterface)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qv-fleet-capture-" + std::to_string(::getpid()) + ".pcapng");
    std::vector<std::string> arguments;
    for (const sim::SampleProbe& model : sim::sampleProbes)
        arguments.insert(arguments.end(), {"--virtual", model.name});
    arguments.insert(arguments.end(), {"--yes", "--json", "install", "--all", "--capture", file.string()});
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out, err, in, false};
    // Device-interface paths, as on Windows: a probe back from its hand-over is at a new one.
    sim::WorldOptions realTime = sim::interfacePaths();
    realTime.realTime = true;
    ASSERT_EQ(cli::runCommandLine(arguments, console, realTime), cli::exitSuccess) << err.str();

    // Read in a scope of its own: Windows removes no file that a stream still holds open.
    const std::vector<std::uint8_t> bytes = [&file] {
        std::ifstream stream(file, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }();

    // The same events, in whatever order the threads finish, their timings aside: each at the
    // path the probe had then, the one it came back at after its hand-over included.
    std::ostringstream replayOut;
    std::ostringstream replayErr;
    cli::Console replayConsole{replayOut, replayErr, in, false};
    EXPECT_EQ(cli::runCommandLine({"--replay", file.string(), "--yes", "--json", "install", "--all"}, replayConsole),
              cli::exitSuccess)
        << replayErr.str();
    std::filesystem::remove(file);
    auto events = [](const std::string& json) {
        std::multiset<std::string> lines;
        std::istringstream text(std::regex_replace(json, std::regex("\"seconds\": [0-9.]+"), ""));
        for (std::string line; std::getline(text, line);)
            lines.insert(line);
        return lines;
    };
    EXPECT_EQ(events(replayOut.str()), events(out.str()));
    // Which is worth comparing only while some probe did come back elsewhere.
    EXPECT_NE(out.str().find("&2"), std::string::npos) << out.str();
    const pcapng::CaptureContents capture = pcapng::readCapture(bytes);
    ASSERT_EQ(capture.error, "");
    ASSERT_EQ(capture.interfaces.size(), sim::sampleProbes.size());
    std::set<std::string> serials;
    for (const pcapng::CapturedInterface& interface : capture.interfaces)
        serials.insert(interface.description.substr(interface.description.rfind(' ') + 1));
    for (const sim::SampleProbe& model : sim::sampleProbes)
        EXPECT_TRUE(serials.contains(model.serial)) << model.serial;

    // Each submission ends once, on its own interface.
    std::map<std::uint64_t, std::uint32_t> open;
    std::set<std::uint32_t> withTransfers;
    for (const pcapng::CapturedUsbEvent& event : capture.events) {
        withTransfers.insert(event.interfaceId);
        if (event.type == 'S') {
            EXPECT_TRUE(open.emplace(event.urbId, event.interfaceId).second) << "URB " << event.urbId;
            continue;
        }
        const auto found = open.find(event.urbId);
        ASSERT_NE(found, open.end()) << "URB " << event.urbId << " ends unsubmitted";
        EXPECT_EQ(found->second, event.interfaceId) << "URB " << event.urbId << " ends on another interface";
        open.erase(found);
    }
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(withTransfers.size(), sim::sampleProbes.size());
}

} // namespace
