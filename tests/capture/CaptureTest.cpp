// The session's capture read back with Wireshark's own reader: each model, each fault, against
// what the virtual probe's end of the wire logged.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"

#include "tests/support/Tshark.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <optional>
#include <thread>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::CapturedEvent;

fs::path scratchDirectory() { return fs::temp_directory_path() / ("qv-capture-" + std::to_string(::getpid())); }

fs::path scratch(const std::string& name)
{
    fs::create_directories(scratchDirectory());
    return scratchDirectory() / name;
}

class RemoveScratch : public ::testing::Environment {
public:
    void TearDown() override { fs::remove_all(scratchDirectory()); }
};
const auto* const removeScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::tsharkAvailable())
            GTEST_SKIP() << "tshark is not installed";
    }

    // Runs the command line's `arguments` against a world of its own, its virtual probes plugged
    // in with every byte they receive kept.
    int run(std::vector<std::string> arguments)
    {
        out.str("");
        err.str("");
        services.reset();
        world = std::make_unique<sim::VirtualWorld>(sim::interfacePaths());
        services.emplace(world->services());
        cli::ParsedArguments parsed = cli::parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(cli::setUpVirtualProbes(*world, parsed.options.virtualProbes, parsed.options.faults), "");
        devices = world->presentDevices();
        firstUsbPaths.clear();
        for (sim::VirtualDevice* device : devices) {
            device->keepHostBytes();
            firstUsbPaths.push_back(platform::deviceDatabase().usbPath(device->devicePath()));
        }
        std::istringstream in;
        cli::Console console{out, err, in, false};
        return cli::runCapturedCommand(parsed.options, console);
    }

    // The devices plugged in for the run, gone from the bus or not.
    sim::VirtualDevice& device(std::size_t index = 0) { return *devices.at(index); }

    std::unique_ptr<sim::VirtualWorld> world;
    std::optional<platform::ScopedServices> services;
    std::vector<sim::VirtualDevice*> devices;
    std::vector<std::string> firstUsbPaths; // where each was plugged in at the start
    std::ostringstream out;
    std::ostringstream err;
};

// Every event pairs up: a submission, then its completion or its error; the bulk submissions are
// the transfers the device saw started, the control ones its vendor requests with their answers,
// the bytes of the completed OUT transfers are the bytes it received, and each bus session of
// the device has its own device number.
void expectAgreesWithFarEnd(const std::vector<CapturedEvent>& events, sim::VirtualDevice& device)
{
    std::map<std::uint64_t, const CapturedEvent*> submitted;
    // Bulk submissions by URB; those the system refused never reached the device.
    std::map<std::uint64_t, std::pair<int, std::int64_t>> bulkByUrb;
    std::vector<std::tuple<int, int, int, bool>> vendor;
    std::vector<std::uint8_t> delivered;
    std::set<int> deviceNumbers;
    for (const CapturedEvent& event : events) {
        ASSERT_TRUE(event.urbType == 'S' || event.urbType == 'C' || event.urbType == 'E') << event.urbType;
        deviceNumbers.insert(event.device);
        if (event.urbType == 'S') {
            EXPECT_TRUE(submitted.emplace(event.urbId, &event).second) << "URB " << event.urbId << " submitted twice";
            EXPECT_EQ(event.dataLength, static_cast<std::int64_t>(event.data.size()));
            if (event.transferType == 3) {
                bulkByUrb[event.urbId] = {event.endpoint, event.urbLength};
                EXPECT_EQ(event.dataLength, (event.endpoint & 0x80) ? 0 : event.urbLength);
            }
            continue;
        }
        auto found = submitted.find(event.urbId);
        ASSERT_NE(found, submitted.end()) << "URB " << event.urbId << " ends unsubmitted";
        const CapturedEvent& submission = *found->second;
        submitted.erase(found);
        if (event.urbType == 'E')
            bulkByUrb.erase(event.urbId);
        EXPECT_EQ(event.endpoint, submission.endpoint);
        EXPECT_EQ(event.device, submission.device);
        if (submission.transferType == 2) {
            vendor.emplace_back(submission.request, submission.value, submission.index, event.status == 0);
        } else if (event.urbType == 'C' && event.status == 0) {
            EXPECT_LE(event.urbLength, submission.urbLength);
            if (submission.endpoint & 0x80)
                EXPECT_EQ(event.dataLength, event.urbLength);
            else
                delivered.insert(delivered.end(), submission.data.begin(), submission.data.end());
        }
    }
    EXPECT_TRUE(submitted.empty()) << submitted.size() << " URBs never end";
    std::vector<std::pair<int, std::int64_t>> bulk;
    for (const auto& [urb, transfer] : bulkByUrb)
        bulk.push_back(transfer);

    std::vector<std::pair<int, std::int64_t>> started;
    for (const sim::TransferRecord& transfer : device.transfers())
        started.emplace_back(transfer.pipe == sim::Pipe::In ? 0x81 : 0x02, transfer.length);
    EXPECT_EQ(bulk, started);
    std::vector<std::tuple<int, int, int, bool>> requests;
    for (const sim::VendorRequestRecord& request : device.vendorRequests())
        requests.emplace_back(request.request, request.value, request.index, request.accepted);
    EXPECT_EQ(vendor, requests);
    EXPECT_EQ(delivered, device.hostBytes());
    EXPECT_EQ(deviceNumbers.size(), device.enumerations());
}

} // namespace

namespace sim {
void PrintTo(const SampleProbe& probe, std::ostream* out) { *out << probe.name; }
} // namespace sim

namespace {

class EachModel : public Capture, public ::testing::WithParamInterface<sim::SampleProbe> {};

TEST_P(EachModel, InstallationCapturedAsTheProbeSawIt)
{
    const sim::SampleProbe& model = GetParam();
    const fs::path file = scratch(std::string(model.name) + ".pcapng");
    ASSERT_EQ(run({"--virtual", model.name, "--yes", "install", "--capture", file.string()}), cli::exitSuccess) << err.str();
    EXPECT_EQ(err.str(), "");

    EXPECT_EQ(testsupport::captureComplaints(file), "");
    const auto events = testsupport::capturedEvents(file);
    ASSERT_TRUE(events);
    ASSERT_FALSE(events->empty());
    expectAgreesWithFarEnd(*events, device());
    const std::string description =
        std::string(firmwareCatalogue()[model.catalogueRow].modelName) + " serial " + model.serial;
    for (const CapturedEvent& event : *events) {
        // Its hand-over brings the probe back under a new device number on the same interface.
        EXPECT_EQ(event.interfaceName, firstUsbPaths.at(0));
        EXPECT_EQ(event.interfaceDescription, description);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EachModel, ::testing::ValuesIn(sim::sampleProbes),
                         [](const auto& test) { return std::string(test.param.name); });

struct FaultCase {
    const char* name;
    const char* fault;
    int exitStatus;
    std::int64_t status; // a completion status the capture must show; 0: none asked for
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fault; }

class EachFault : public Capture, public ::testing::WithParamInterface<std::tuple<FaultCase, sim::SampleProbe>> {};

TEST_P(EachFault, FailedInstallationCapturedAsTheProbeSawIt)
{
    const auto& [c, model] = GetParam();
    const fs::path file = scratch(std::string(c.name) + "-" + model.name + ".pcapng");
    EXPECT_EQ(run({"--virtual", model.name, "--fault", c.fault, "--yes", "install", "--capture", file.string()}),
              c.exitStatus);

    EXPECT_EQ(testsupport::captureComplaints(file), "");
    const auto events = testsupport::capturedEvents(file);
    ASSERT_TRUE(events);
    expectAgreesWithFarEnd(*events, device());
    // Through the bridge a probe that does not answer still sends its status packets: no
    // transfer times out there.
    const bool bridged = probeModelFor(model.productId)->ftdiBridge;
    if (c.status != 0 && !(bridged && c.status == platform::statusTimedOut)) {
        EXPECT_TRUE(std::any_of(events->begin(), events->end(),
                                [&](const CapturedEvent& e) { return e.urbType != 'S' && e.status == c.status; }))
            << "no transfer ended with status " << c.status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EachFault,
    ::testing::Combine(::testing::Values(FaultCase{"refused_erase", "status-zero:erase", cli::exitInstallFailed, 0},
                                         FaultCase{"corrupt_checksum", "corrupt-checksum", cli::exitInstallFailed, 0},
                                         // Gone between two transfers: the next is refused for want of the device.
                                         FaultCase{"unplug_at_a_request", "unplug:4", cli::exitInstallFailed,
                                                   platform::statusNoDevice},
                                         FaultCase{"no_reply", "no-reply:erase", cli::exitInstallFailed,
                                                   platform::statusTimedOut}),
                       ::testing::ValuesIn(sim::sampleProbes)),
    [](const auto& test) { return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name; });

// Files the capture cannot go to: told once, and the installation goes on to its end.
TEST_F(Capture, UnwritableFileIsToldOnceAndTheInstallationGoesOn)
{
    const fs::path fifo = scratch("no-reader");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path directory = scratch("a-directory");
    fs::create_directories(directory);
    struct Case {
        fs::path path;
        std::string told;
    };
    for (const Case& c : {Case{"/dev/full", "cannot open the capture file /dev/full: No space left on device"},
                          Case{fifo, "cannot open the capture file " + fifo.string() + ": it is a FIFO that no process reads"},
                          Case{directory, "cannot open the capture file " + directory.string() + ": Is a directory"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run({"--virtual", sim::sampleProbes[0].name, "--yes", "install", "--capture", c.path.string()}),
                  cli::exitSuccess);
        EXPECT_EQ(count(err.str(), c.told), 1u) << err.str();
        EXPECT_EQ(count(err.str(), "capture file"), 1u) << err.str();
        EXPECT_NE(out.str().find("Installed"), std::string::npos) << out.str();
    }
}

// A reader that leaves after the file's header: the writes after it fail, which is told once, and
// the installation goes on.
TEST_F(Capture, ReaderLeavingIsToldOnceAndTheInstallationGoesOn)
{
    const fs::path fifo = scratch("reader-leaves");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread leaver([reader] {
        char header[16];
        for (int i = 0; i < 2000 && ::read(reader, header, sizeof header) <= 0; ++i)
            ::usleep(1000);
        ::close(reader);
    });
    const int status = run({"--virtual", sim::sampleProbes[0].name, "--yes", "install", "--capture", fifo.string()});
    leaver.join();
    EXPECT_EQ(status, cli::exitSuccess);
    EXPECT_EQ(count(err.str(), "cannot write the capture file " + fifo.string() + ": Broken pipe; the installations go on"), 1u)
        << err.str();
    EXPECT_EQ(count(err.str(), "capture file"), 1u) << err.str();
}

#ifdef QV_CLI_PROGRAM
// The program killed in the middle of an installation leaves a capture that opens to its last
// whole block, and holds what happened up to the wait it was killed in.
TEST_F(Capture, CaptureCutByAKillStillOpens)
{
    const fs::path file = scratch("killed.pcapng");
    for (const sim::SampleProbe& model : sim::sampleProbes) {
        SCOPED_TRACE(model.name);
        fs::remove(file);
        // No answer to the first write: the program waits out its minute there.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execl(QV_CLI_PROGRAM, QV_CLI_PROGRAM, "--virtual", model.name, "--fault", "no-reply:write", "--yes",
                    "install", "--capture", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the capture holds the write that gets no answer.
        bool written = false;
        for (int i = 0; i < 200 && !written; ++i) {
            ::usleep(50000);
            const auto events = testsupport::capturedEvents(file);
            written = events && std::any_of(events->begin(), events->end(), [](const CapturedEvent& e) {
                          return e.urbType == 'S' && !(e.endpoint & 0x80) && e.transferType == 3 && !e.data.empty() &&
                                 e.data[0] == loaderTagWriteMemory;
                      });
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(written) << "the capture never showed the write";
        EXPECT_EQ(testsupport::captureComplaints(file), "");
    }
}
#endif

} // namespace
