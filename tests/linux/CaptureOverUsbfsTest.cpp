// The session's capture over the native Linux backend (libusb-1.0 on an emulated kernel), read
// back with tshark: each model's installation, its hand-over to a new device number included.

#include "ReplugBus.h"

#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "firmware/Catalogue.h"
#include "platform/Platform.h"
#include "platform/null/Unavailable.h"
#include "platform/UsbCapture.h"
#include "sim/SampleProbes.h"
#include "tests/support/Tshark.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

using namespace sim::usbfs;

namespace {

namespace fs = std::filesystem;

sim::ProbeConfig olderFirmware(const sim::SampleProbe& model)
{
    sim::ProbeConfig config = sim::modelProbe(model.productId, model.serial, true);
    config.installedImage = sim::olderImage(firmwareCatalogue()[model.catalogueRow]);
    config.reenumerationDelayMs = 500;
    return config;
}

} // namespace

TEST(CaptureOverUsbfs, EachModelsInstallationAsTheKernelSawIt)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    const fs::path file = fs::temp_directory_path() / ("qv-usbfs-capture-" + std::to_string(::getpid()) + ".pcapng");
    for (const sim::SampleProbe& model : sim::sampleProbes) {
        SCOPED_TRACE(model.name);
        ReplugBus bus(olderFirmware(model));
        platform::ScopedServices services({.clock = &bus, .deviceEvents = &platform::unavailableDeviceEvents()});
        const unsigned firstNumber = static_cast<unsigned>(std::stoul(bus.node().substr(bus.node().rfind('/') + 1)));

        cli::ParsedArguments parsed = cli::parseArguments({"install", "--yes", "--capture", file.string()});
        ASSERT_EQ(parsed.error, "");
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        cli::Console console{out, err, in, false};
        ASSERT_EQ(cli::runCapturedCommand(parsed.options, console), cli::exitSuccess) << err.str();
        EXPECT_EQ(err.str(), "");

        EXPECT_EQ(testsupport::captureComplaints(file), "");
        const auto events = testsupport::capturedEvents(file);
        ASSERT_TRUE(events);
        ASSERT_FALSE(events->empty());
        // The device numbers are the usbfs nodes', one per time the probe came onto the bus, the
        // read that waited across its hand-over ended as the kernel ends it.
        std::set<int> numbers;
        std::uint32_t shutDown = 0;
        for (const testsupport::CapturedEvent& event : *events) {
            numbers.insert(event.device);
            shutDown += event.urbType == 'C' && event.status == platform::statusShutdown;
            EXPECT_EQ(event.interfaceName, "1-1");
        }
        EXPECT_EQ(numbers.size(), bus.enumerations());
        EXPECT_EQ(*numbers.begin(), static_cast<int>(firstNumber));
        EXPECT_EQ(*numbers.rbegin(), std::stoi(bus.node().substr(bus.node().rfind('/') + 1)));
        EXPECT_EQ(shutDown, bus.urbsShutDownOnLeaving());
#ifdef QV_DISSECTOR
        EXPECT_EQ(testsupport::decodedRequests(file, QV_DISSECTOR), testsupport::requestLines(bus.probe().requests()));
#endif

        // The kernel's capture replays as the probe: the same installation, told the same way.
        std::ostringstream replayOut;
        std::ostringstream replayErr;
        cli::Console replayConsole{replayOut, replayErr, in, false};
        EXPECT_EQ(cli::runCommandLine({"--replay", file.string(), "install", "--yes"}, replayConsole), cli::exitSuccess)
            << replayErr.str();
        EXPECT_EQ(replayOut.str(), out.str());
    }
    fs::remove(file);
}
