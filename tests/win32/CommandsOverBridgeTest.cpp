// The models behind the FTDI bridge on the real Win32 backend: a whole installation through the
// maker's driver, whose pipe files are named pipes that a virtual bridge and probe serve, with
// --capture, and the capture replayed. The files and the probe's request logs stay beside the
// test for the test command's host side, which reads them with tshark and the dissector.
#include "tests/win32/BridgeStandIn.h"
#include "tests/win32/CaptureRun.h"

#include "cli/CommandLine.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "platform/Pcapng.h"
#include "platform/Platform.h"
#include "sim/SampleProbes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

namespace {

using VendorRequest = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // request, value, index

// What the capture shows of the bridge: the vendor requests as control transfers, and the bytes
// of the pipes' bulk transfers joined in order, as they went over the wire.
struct CapturedBridge {
    std::vector<VendorRequest> vendorRequests;
    std::vector<std::int32_t> vendorRequestStatus;
    std::vector<std::uint8_t> toHost;
    std::vector<std::uint8_t> fromHost;
};

CapturedBridge readCapture(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const pcapng::CaptureContents contents = pcapng::readCapture(bytes);
    EXPECT_EQ(contents.error, "") << file;
    CapturedBridge seen;
    std::map<std::uint64_t, std::vector<std::uint8_t>> written; // by URB
    for (const pcapng::CapturedUsbEvent& event : contents.events) {
        if (event.transferType == pcapng::UsbTransferType::Control && event.type == 'S' && event.hasSetup) {
            const auto word = [&](int at) { return static_cast<std::uint32_t>(event.setup[at] | event.setup[at + 1] << 8); };
            seen.vendorRequests.emplace_back(event.setup[1], word(2), word(4));
        } else if (event.transferType == pcapng::UsbTransferType::Control) {
            seen.vendorRequestStatus.push_back(event.status);
        } else if (event.type == 'C' && event.endpoint == 0x81) {
            seen.toHost.insert(seen.toHost.end(), event.data.begin(), event.data.end());
        } else if (event.type == 'S' && event.endpoint == 0x02) {
            written[event.urbId] = event.data;
        } else if (event.endpoint == 0x02 && event.status == 0 && written.contains(event.urbId)) {
            // Only what went out: a write refused for want of the device never reached it.
            seen.fromHost.insert(seen.fromHost.end(), written[event.urbId].begin(), written[event.urbId].end());
        }
    }
    return seen;
}

std::vector<VendorRequest> requestsOf(const std::vector<sim::VendorRequestRecord>& records)
{
    std::vector<VendorRequest> requests;
    for (const sim::VendorRequestRecord& record : records)
        requests.emplace_back(record.request, record.value, record.index);
    return requests;
}

const FirmwareCatalogueEntry& rowOf(const ProbeModel& model) { return firmwareCatalogue()[model.catalogueRow]; }

const ProbeModel& firstBridgedModel()
{
    for (const ProbeModel& model : probeModels)
        if (model.ftdiBridge)
            return model;
    throw std::logic_error("no model behind the FTDI bridge");
}

// One probe of `model` behind its bridge, running the firmware before the carried one, listed
// by the system at the bridge's device path and reached through the real pipe-file code.
class BridgedProbe {
public:
    explicit BridgedProbe(const ProbeModel& model)
        : serial_(sim::sampleProbeFor(model.productId)->serial), bridge_(config(model, serial_)),
          listing_(model.productId, serial_, bridge_.devicePath()), pipes_(bridge_),
          scope_({.pipeFiles = &pipes_, .deviceDatabase = &listing_})
    {
    }

    standin::Bridge& bridge() { return bridge_; }

private:
    static sim::ProbeConfig config(const ProbeModel& model, const std::string& serial)
    {
        sim::ProbeConfig config = sim::modelProbe(model.productId, serial, true);
        config.installedImage = sim::olderImage(rowOf(model));
        return config;
    }

    std::string serial_;
    standin::Bridge bridge_;
    capturerun::OneProbeListed listing_;
    standin::BridgePipeFiles pipes_;
    platform::ScopedServices scope_;
};

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Installs with --capture to `name`.pcapng, writes the probe's request log beside it, checks
// that the capture holds every transfer and control request as the bridge saw them, and replays
// it to the same exit status and output.
capturerun::Outcome captureAndReplay(standin::Bridge& bridge, const std::string& name)
{
    const std::string capture = name + ".pcapng";
    const capturerun::Outcome installed = capturerun::runCommandLine({"install", "--yes", "--capture", capture});
    const standin::Bridge::Record record = bridge.record();
    EXPECT_EQ(record.trouble, "");
    capturerun::writeRequestLog(name + ".requests", record.requests);

    const CapturedBridge captured = readCapture(capture);
    EXPECT_FALSE(record.vendorRequests.empty());
    EXPECT_EQ(captured.vendorRequests, requestsOf(record.vendorRequests));
    EXPECT_EQ(captured.vendorRequestStatus, std::vector<std::int32_t>(record.vendorRequests.size(), 0));
    EXPECT_FALSE(record.toHost.empty());
    EXPECT_TRUE(captured.toHost == record.toHost) << captured.toHost.size() << " bytes from the probe captured, "
                                                   << record.toHost.size() << " sent";
    EXPECT_TRUE(captured.fromHost == record.fromHost) << captured.fromHost.size() << " bytes to the probe captured, "
                                                     << record.fromHost.size() << " received";

    const capturerun::Outcome replayed = capturerun::runCommandLine({"--replay", capture, "install", "--yes"});
    EXPECT_EQ(replayed.status, installed.status) << replayed.err;
    EXPECT_EQ(replayed.out, installed.out);
    // The line after the message tells where the capture went, and the replay made none.
    EXPECT_EQ(firstLine(replayed.err), firstLine(installed.err));
    return installed;
}

TEST(CaptureOverTheBridge, EachBridgedModelsInstallationIsCapturedAndReplays)
{
    for (const ProbeModel& model : probeModels) {
        if (!model.ftdiBridge)
            continue;
        SCOPED_TRACE(model.productId);
        BridgedProbe probe(model);
        const capturerun::Outcome installed =
            captureAndReplay(probe.bridge(), "capture-win32-" + std::to_string(model.productId));
        EXPECT_EQ(installed.status, cli::exitSuccess) << installed.err;
        EXPECT_EQ(installed.err, "");
        const FirmwareCatalogueEntry& row = rowOf(model);
        EXPECT_TRUE(probe.bridge().holdsImage(row.loadAddress, {row.image, row.imageLength}));
        const standin::Bridge::Record record = probe.bridge().record();
        EXPECT_EQ(record.resetOnPipe, std::vector<std::uint8_t>{0});
        EXPECT_EQ(record.latencyMs, 1u);
    }
}

struct FailureCase {
    const char* name;
    std::function<void(sim::VirtualProbe&)> arm;
    const char* message; // the error stream's first line
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailedInstallationOverTheBridge : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedInstallationOverTheBridge, IsCapturedAndReplaysToTheSameFailure)
{
    const ProbeModel& model = firstBridgedModel();
    BridgedProbe probe(model);
    GetParam().arm(probe.bridge().probe());
    const capturerun::Outcome installed =
        captureAndReplay(probe.bridge(), "capture-win32-" + std::to_string(model.productId) + "-" + GetParam().name);
    EXPECT_EQ(installed.status, cli::exitInstallFailed) << installed.err;
    EXPECT_EQ(firstLine(installed.err), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, FailedInstallationOverTheBridge,
    ::testing::Values(FailureCase{"erase-refused",
                                  [](sim::VirtualProbe& probe) {
                                      probe.faults().inject(sim::Fault::StatusZero, 1, loaderTagEraseMemory);
                                  },
                                  "Erase failed : memory erase failed"},
                      // Gone once the host has read the fourth answer: the next erase cannot be sent.
                      FailureCase{"unplugged", [](sim::VirtualProbe& probe) { probe.unplugAfter(4); },
                                  "Erase failed : write timed out"}),
    [](const auto& p) {
        std::string name = p.param.name;
        std::erase(name, '-');
        return name;
    });

} // namespace
