// The session's capture read back with Wireshark's own reader: each model, each fault, against
// what the virtual probe's end of the wire logged.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "platform/ByteOrder.h"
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
#include <iomanip>
#include <fstream>
#include <functional>
#include <iterator>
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

class VirtualRun : public ::testing::Test {
protected:
    // Runs the command line's `arguments` against a world of its own, its virtual probes plugged
    // in with every byte they receive kept (and bound to the libusb filter when asked).
    // `plugIn`, where given, plugs the probes in instead of --virtual.
    int run(std::vector<std::string> arguments, bool libusbVisible = false,
            const std::function<void(sim::VirtualWorld&)>& plugIn = {})
    {
        out.str("");
        err.str("");
        services.reset();
        world = std::make_unique<sim::VirtualWorld>(sim::interfacePaths());
        services.emplace(world->services());
        cli::ParsedArguments parsed = cli::parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        if (plugIn)
            plugIn(*world);
        else
            EXPECT_EQ(cli::setUpVirtualProbes(*world, parsed.options.virtualProbes, parsed.options.faults), "");
        devices = world->presentDevices();
        firstUsbPaths.clear();
        for (sim::VirtualDevice* device : devices) {
            device->keepHostBytes();
            device->access().libusb.visible = libusbVisible;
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

class Capture : public VirtualRun {
protected:
    void SetUp() override
    {
        if (!testsupport::tsharkAvailable())
            GTEST_SKIP() << "tshark is not installed";
    }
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
    char ids[16];
    std::snprintf(ids, sizeof ids, "(%04x:%04x)", quorvexVendorId, model.productId);
    const std::string description =
        std::string(firmwareCatalogue()[model.catalogueRow].modelName) + ' ' + ids + " serial " + model.serial;
    std::vector<std::pair<std::size_t, std::string>> comments;
    std::vector<std::pair<std::size_t, std::string>> cameBack;
    for (std::size_t i = 0; i < events->size(); ++i) {
        const CapturedEvent& event = (*events)[i];
        // Its hand-over brings the probe back under a new device number on the same interface,
        // and its first packet there says at which path.
        EXPECT_EQ(event.interfaceName, firstUsbPaths.at(0));
        EXPECT_EQ(event.interfaceDescription, description);
        if (!event.comment.empty())
            comments.emplace_back(i, event.comment);
        if (i > 0 && event.device != (*events)[i - 1].device)
            cameBack.emplace_back(i, platform::usbPathComment(platform::deviceDatabase().usbPath(device().devicePath())));
    }
    EXPECT_EQ(cameBack.size(), device().enumerations() - 1);
    EXPECT_EQ(comments, cameBack);
}

INSTANTIATE_TEST_SUITE_P(Models, EachModel, ::testing::ValuesIn(sim::sampleProbes),
                         [](const auto& test) { return std::string(test.param.name); });

// The libusb 0.1 path calls its library, not a platform service: its transfers are captured as
// they go, with libusb's own statuses, for every model with a USB interface of its own; the
// configuration it sets as the standard request on endpoint 0.
TEST_F(Capture, LibusbPathCapturedAsTheLibrarySawIt)
{
    for (const sim::SampleProbe& model : sim::sampleProbes) {
        if (probeModelFor(model.productId)->ftdiBridge)
            continue;
        SCOPED_TRACE(model.name);
        const fs::path file = scratch(std::string("libusb-") + model.name + ".pcapng");
        ASSERT_EQ(run({"--virtual", model.name, "--access", "libusb", "--yes", "install", "--capture", file.string()}, true),
                  cli::exitSuccess)
            << err.str();
        sim::VirtualDevice& probe = device();

        EXPECT_EQ(testsupport::captureComplaints(file), "");
        const auto events = testsupport::capturedEvents(file);
        ASSERT_TRUE(events);
        std::vector<std::tuple<int, std::int64_t, std::int64_t>> captured;
        std::vector<int> configurations;
        std::map<std::uint64_t, const CapturedEvent*> submitted;
        for (const CapturedEvent& event : *events) {
            if (event.urbType == 'S') {
                submitted[event.urbId] = &event;
                continue;
            }
            const CapturedEvent& submission = *submitted.at(event.urbId);
            if (submission.transferType == 2) {
                EXPECT_EQ(submission.endpoint, 0);
                EXPECT_EQ(submission.request, 9); // SET_CONFIGURATION
                configurations.push_back(submission.configuration);
                continue;
            }
            // The library's own refusal of a handle whose device has left for its hand-over
            // (-EINVAL) never reaches a device, which logs what reached it.
            if (event.status == -22)
                continue;
            captured.emplace_back(submission.endpoint, submission.urbLength, event.status != 0 ? event.status : event.urbLength);
        }
        std::vector<std::tuple<int, std::int64_t, std::int64_t>> library;
        for (const auto& transfer : probe.access().libusb.transfers)
            library.emplace_back(transfer.endpoint, transfer.length, transfer.result);
        EXPECT_FALSE(library.empty());
        EXPECT_EQ(captured, library);
        EXPECT_EQ(configurations, probe.access().libusb.configurationsSet);
    }
}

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

namespace {

// The events of a --json run without their timings, which a replay on the capture's timeline
// keeps only to the millisecond.
std::string withoutSeconds(std::string json)
{
    std::string kept;
    std::size_t at = 0;
    for (std::size_t found; (found = json.find("\"seconds\": ", at)) != std::string::npos;) {
        kept += json.substr(at, found - at);
        at = json.find_first_of(",}", found);
    }
    return kept + json.substr(at);
}

// Runs the program's command line as main does (its own world for --virtual and --replay).
int runProgram(const std::vector<std::string>& arguments, std::string& out, std::string& err)
{
    std::ostringstream o;
    std::ostringstream e;
    std::istringstream in;
    cli::Console console{o, e, in, false};
    sim::WorldOptions virtualTime;
    const int status = cli::runCommandLine(arguments, console, virtualTime);
    out = o.str();
    err = e.str();
    return status;
}

// `command` replayed from the capture in `file` ends as it did when it was recorded: the same exit
// status, the same output but for the seconds, the same errors.
void expectReplaysAlike(const fs::path& file, const std::vector<std::string>& command, int recorded,
                        const std::string& out, const std::string& err)
{
    std::vector<std::string> replaying{"--replay", file.string()};
    replaying.insert(replaying.end(), command.begin(), command.end());
    std::string replayOut;
    std::string replayErr;
    EXPECT_EQ(runProgram(replaying, replayOut, replayErr), recorded) << replayErr;
    EXPECT_EQ(withoutSeconds(replayOut), withoutSeconds(out));
    EXPECT_EQ(replayErr, err);
}

struct ReplayCase {
    const char* name;
    std::vector<std::string> fault; // --fault and its value, or nothing
};

void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }

class ReplayRoundTrip : public ::testing::TestWithParam<std::tuple<ReplayCase, sim::SampleProbe>> {};

// What the program said while the probe answered is what it says when the capture answers: the
// same exit status, the same events, the same failure message.
TEST_P(ReplayRoundTrip, ReplaysToTheSameOutcome)
{
    const auto& [c, model] = GetParam();
    const fs::path file = scratch(std::string("replay-") + c.name + "-" + model.name + ".pcapng");
    std::vector<std::string> recording{"--virtual", model.name};
    recording.insert(recording.end(), c.fault.begin(), c.fault.end());
    const std::vector<std::string> command{"--yes", "--json", "install", "--all"};
    recording.insert(recording.end(), command.begin(), command.end());
    recording.insert(recording.end(), {"--capture", file.string()});
    std::string out;
    std::string err;
    const int recorded = runProgram(recording, out, err);
    expectReplaysAlike(file, command, recorded, out, err);
}

const std::vector<ReplayCase> replayCases{{"installed", {}},
                                          {"refused_erase", {"--fault", "status-zero:erase"}},
                                          {"corrupt_checksum", {"--fault", "corrupt-checksum"}},
                                          {"unplug_at_a_request", {"--fault", "unplug:4"}},
                                          {"no_reply", {"--fault", "no-reply:erase"}},
                                          {"wrong_tag", {"--fault", "wrong-tag:write"}}};

std::string caseName(const ::testing::TestParamInfo<std::tuple<ReplayCase, sim::SampleProbe>>& test)
{
    return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplayRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(replayCases), ::testing::ValuesIn(sim::sampleProbes)),
                         caseName);

// The models with a USB interface of their own, which the libusb path reaches.
std::vector<sim::SampleProbe> libusbModels()
{
    std::vector<sim::SampleProbe> models;
    for (const sim::SampleProbe& model : sim::sampleProbes)
        if (!probeModelFor(model.productId)->ftdiBridge)
            models.push_back(model);
    return models;
}

class LibusbReplayRoundTrip : public VirtualRun, public ::testing::WithParamInterface<std::tuple<ReplayCase, sim::SampleProbe>> {};

// The same over the libusb 0.1 path, whose transfers the link captures itself: the replay's
// libusb answers from the capture.
TEST_P(LibusbReplayRoundTrip, ReplaysToTheSameOutcome)
{
    const auto& [c, model] = GetParam();
    const fs::path file = scratch(std::string("replay-libusb-") + c.name + "-" + model.name + ".pcapng");
    std::vector<std::string> recording{"--virtual", model.name};
    recording.insert(recording.end(), c.fault.begin(), c.fault.end());
    const std::vector<std::string> command{"--access", "libusb", "--yes", "--json", "install", "--all"};
    recording.insert(recording.end(), command.begin(), command.end());
    recording.insert(recording.end(), {"--capture", file.string()});
    const int recorded = run(recording, true);
    ASSERT_FALSE(device().access().libusb.transfers.empty()) << err.str();

    expectReplaysAlike(file, command, recorded, out.str(), err.str());
}

INSTANTIATE_TEST_SUITE_P(Captures, LibusbReplayRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(replayCases), ::testing::ValuesIn(libusbModels())),
                         caseName);

// Another command than the one captured sends what the capture does not hold: the replay stops
// there and shows the transfer and both byte strings, on the libusb path as on the window's.
TEST_F(VirtualRun, ReplayStopsAtTheFirstDifferingTransfer)
{
    struct Case {
        const char* name;
        sim::SampleProbe model;
        std::vector<std::string> access;
    };
    for (const Case& c : {Case{"window's", sim::sampleProbes[0], {}}, Case{"libusb", libusbModels().at(0), {"--access", "libusb"}}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = scratch(std::string("replay-differs-") + c.model.name + ".pcapng");
        std::vector<std::string> recording{"--virtual", c.model.name, "--yes", "install", "--capture", file.string()};
        recording.insert(recording.end(), c.access.begin(), c.access.end());
        ASSERT_EQ(run(recording, !c.access.empty()), cli::exitSuccess) << err.str();
        // verify asks the checksum where the installation erased.
        char sends[64];
        std::snprintf(sends, sizeof sends, " the program sends bulk endpoint 0x02 bytes %02x", loaderTagCheckMemory);
        char holds[64];
        std::snprintf(holds, sizeof holds, ", the capture holds bulk endpoint 0x02 bytes %02x", loaderTagEraseMemory);
        std::vector<std::string> replaying{"--replay", file.string(), "verify"};
        replaying.insert(replaying.end(), c.access.begin(), c.access.end());
        std::string replayOut;
        std::string replayErr;
        EXPECT_EQ(runProgram(replaying, replayOut, replayErr), cli::exitReplayDiffers);
        EXPECT_NE(replayErr.find("quorvex-update-cli: replay: transfer "), std::string::npos) << replayErr;
        EXPECT_NE(replayErr.find(std::string(" of the capture differs:") + sends), std::string::npos) << replayErr;
        EXPECT_NE(replayErr.find(holds), std::string::npos) << replayErr;
    }
}

} // namespace

namespace {

std::vector<std::uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where each block of a file starts.
std::vector<std::size_t> blockStarts(const std::vector<std::uint8_t>& file)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 8 <= file.size(); at += loadLe32(file, at + 4))
        starts.push_back(at);
    return starts;
}

// A capture made before a probe's comment told where it came back replays as it did then: the
// probe stays at the path its interface names.
TEST_F(VirtualRun, CaptureWithoutPacketCommentsReplaysAtTheFirstPath)
{
    const auto model = std::find_if(sim::sampleProbes.begin(), sim::sampleProbes.end(), [](const sim::SampleProbe& m) {
        return probeModelFor(m.productId)->reopensAfterConnect;
    });
    ASSERT_NE(model, sim::sampleProbes.end());
    const fs::path file = scratch("replay-uncommented.pcapng");
    const std::vector<std::string> command{"--yes", "--json", "install", "--all"};
    std::vector<std::string> recording{"--virtual", model->name, "--capture", file.string()};
    recording.insert(recording.end(), command.begin(), command.end());
    ASSERT_EQ(run(recording), cli::exitSuccess) << err.str();
    const std::string firstPath = firstUsbPaths.at(0);
    const std::string cameBack = platform::deviceDatabase().usbPath(device().devicePath());
    ASSERT_NE(cameBack, firstPath);

    // Each packet block again without its options.
    const std::vector<std::uint8_t> original = bytesOf(file);
    std::vector<std::uint8_t> stripped;
    std::size_t comments = 0;
    for (std::size_t at : blockStarts(original)) {
        const std::uint32_t length = loadLe32(original, at + 4);
        const std::span<const std::uint8_t> block(original.data() + at, length);
        std::vector<std::uint8_t> again(block.begin(), block.end());
        if (loadLe32(block, 0) == pcapng::enhancedPacketType) {
            const std::uint32_t captured = loadLe32(block, 20);
            const std::uint64_t microseconds = std::uint64_t{loadLe32(block, 12)} << 32 | loadLe32(block, 16);
            again = pcapng::enhancedPacket(loadLe32(block, 8), microseconds, block.subspan(28, captured));
            comments += again.size() != block.size();
        }
        stripped.insert(stripped.end(), again.begin(), again.end());
    }
    ASSERT_EQ(comments, 1u);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(stripped.data()), static_cast<std::streamsize>(stripped.size()));

    std::vector<std::string> replaying{"--replay", file.string()};
    replaying.insert(replaying.end(), command.begin(), command.end());
    std::string replayOut;
    std::string replayErr;
    EXPECT_EQ(runProgram(replaying, replayOut, replayErr), cli::exitSuccess) << replayErr;
    auto json = [](const std::string& text) {
        std::string quoted = "\"";
        for (char ch : text)
            quoted += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        return quoted + "\"";
    };
    std::string expected = withoutSeconds(out.str());
    for (std::size_t at; (at = expected.find(json(cameBack))) != std::string::npos;)
        expected.replace(at, json(cameBack).size(), json(firstPath));
    EXPECT_EQ(withoutSeconds(replayOut), expected);
}

// A capture given to --replay is outside input: each fault gets its clear error, no crash.
TEST(Replay, BrokenCapturesGetAClearError)
{
    const fs::path good = scratch("replay-source.pcapng");
    std::string out;
    std::string err;
    ASSERT_EQ(runProgram({"--virtual", sim::sampleProbes[0].name, "--yes", "install", "--capture", good.string()}, out, err),
              cli::exitSuccess);
    const std::vector<std::uint8_t> file = bytesOf(good);
    const std::vector<std::size_t> starts = blockStarts(file);
    ASSERT_GT(starts.size(), 4u);
    const std::size_t idb = starts[1];      // the interface
    const std::size_t packet = starts[2];   // the first packet
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string error; // empty: the capture still replays
    };
    const std::vector<Case> cases{
        {"empty", [](auto& f) { f.clear(); }, "the file is empty"},
        {"cut inside a block", [&](auto& f) { f.resize(packet + 20); },
         "a block's length (" + std::to_string(loadLe32(file, packet + 4)) + ") runs past the end of the file (cut short?)"},
        {"cut inside a block header", [&](auto& f) { f.resize(packet + 6); }, "the file ends inside a block (cut short?)"},
        {"length past the end", [&](auto& f) { storeLe32(f, packet + 4, 0x7FFFFFF0); },
         "a block's length (2147483632) runs past the end of the file (cut short?)"},
        {"not pcapng", [](auto& f) { f[0] = 0xD4; }, "not a pcapng file (no section header block at its start)"},
        {"link type not 220", [&](auto& f) { storeLe16(f, idb + 8, 1); },
         "interface 0 is of link type 1, not USB with usbmon's mmapped header (220)"},
        {"huge captured length", [&](auto& f) { storeLe32(f, packet + 20, 0xFFFFFFF0); },
         "a packet's captured length (4294967280) runs past its block"},
        {"data length not the bytes carried", [&](auto& f) { storeLe32(f, packet + 28 + 36, 4096); },
         "a packet's data length (4096) is not the bytes it carries (0)"},
        {"another vendor's device",
         [&](auto& f) {
             const std::string ids = "(7a11:";
             auto at = std::search(f.begin() + static_cast<std::ptrdiff_t>(idb), f.begin() + static_cast<std::ptrdiff_t>(packet),
                                   ids.begin(), ids.end());
             std::copy_n("(0403:", 6, at);
         },
         "interface 0 holds a device of vendor 0x0403, not a Quorvex probe"},
        {"an unknown block type is skipped",
         [&](auto& f) {
             std::vector<std::uint8_t> unknown(16, 0);
             storeLe32(unknown, 0, 0x0BAD0001);
             storeLe32(unknown, 4, 16);
             storeLe32(unknown, 12, 16);
             f.insert(f.begin() + static_cast<std::ptrdiff_t>(packet), unknown.begin(), unknown.end());
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> damaged = file;
        c.damage(damaged);
        const fs::path path = scratch("replay-damaged.pcapng");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        const int status = runProgram({"--replay", path.string(), "--yes", "install"}, out, err);
        if (c.error.empty()) {
            EXPECT_EQ(status, cli::exitSuccess) << err;
        } else {
            EXPECT_EQ(status, cli::exitUsage);
            EXPECT_EQ(err, "quorvex-update-cli: cannot replay " + path.string() + ": " + c.error + "\n");
        }
    }
}

} // namespace

#ifdef QV_DISSECTOR
namespace {

// What tshark flags in the capture with the dissector loaded, a message a line.
std::string dissectorComplaints(const fs::path& file)
{
    return testsupport::shell("tshark -X lua_script:" QV_DISSECTOR " -r " + testsupport::quoted(file) + " -Y '" +
                              testsupport::complaintFilter +
                              "' -T fields -e _ws.expert.message 2>&1 | grep -v 'Running as user'")
        .out;
}

// The dissector over the test captures: what it decodes is what the probe's loader logged.
class Dissector : public Capture, public ::testing::WithParamInterface<std::tuple<ReplayCase, sim::SampleProbe>> {};

TEST_P(Dissector, DecodesTheRequestsTheProbeLogged)
{
    const auto& [c, model] = GetParam();
    const fs::path file = scratch(std::string("dissected-") + c.name + "-" + model.name + ".pcapng");
    std::vector<std::string> arguments{"--virtual", model.name};
    arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
    arguments.insert(arguments.end(), {"--yes", "--json", "install", "--all", "--capture", file.string()});
    run(arguments);

    const std::string tshark = "tshark -X lua_script:" QV_DISSECTOR " -r " + testsupport::quoted(file);
    EXPECT_EQ(testsupport::decodedRequests(file, QV_DISSECTOR), testsupport::requestLines(device().probe()->requests()));

    // The loader information's image is the one the installation started from.
    const std::size_t before = out.str().find("\"versionBefore\": \"");
    ASSERT_NE(before, std::string::npos) << out.str();
    const std::size_t from = before + std::string("\"versionBefore\": \"").size();
    const std::string versionBefore = out.str().substr(from, out.str().find('"', from) - from);
    const testsupport::ShellResult info =
        testsupport::shell(tshark + " -Y quorvex.image_version -T fields -e quorvex.image_version 2>/dev/null | head -n 1");
    EXPECT_EQ(info.out, versionBefore + "\n");

    // Only the wrong tag is flagged, once, and nothing else is wrong with the dissection.
    const std::string flagged = dissectorComplaints(file);
    if (std::string(c.name) == "wrong_tag") {
        EXPECT_EQ(count(flagged, "does not answer the write request"), 1u) << flagged;
        EXPECT_EQ(count(flagged, "\n"), 1u) << flagged;
    } else {
        EXPECT_EQ(flagged, "");
    }
}

// A probe that comes back from its hand-over under the same device path, as a system that names
// a device by its serial number lists it: the capture still shows it under a new device number,
// so the dissector pairs the loader's replies with the requests after the hand-over, and the
// capture replays to the same outcome.
TEST_F(Capture, AHandOverBackAtTheSamePathIsANewDeviceNumber)
{
    for (const sim::SampleProbe& model : sim::sampleProbes) {
        if (!probeModelFor(model.productId)->reopensAfterConnect)
            continue;
        SCOPED_TRACE(model.name);
        const fs::path file = scratch(std::string("same-path-") + model.name + ".pcapng");
        const std::vector<std::string> command{"--yes", "--json", "install", "--all"};
        std::vector<std::string> recording = command;
        recording.insert(recording.end(), {"--capture", file.string()});
        const int recorded = run(recording, false, [&](sim::VirtualWorld& plugged) {
            sim::ProbeConfig config = sim::modelProbe(model.productId, model.serial, true);
            config.installedImage = sim::olderImage(firmwareCatalogue()[model.catalogueRow]);
            config.newPathAfterReenumeration = false;
            plugged.attachProbe(config);
        });
        ASSERT_EQ(recorded, cli::exitSuccess) << err.str();
        ASSERT_EQ(device().enumerations(), 2u);

        const auto events = testsupport::capturedEvents(file);
        ASSERT_TRUE(events);
        expectAgreesWithFarEnd(*events, device());
        for (const CapturedEvent& event : *events)
            EXPECT_EQ(event.comment, "");
        EXPECT_EQ(testsupport::decodedRequests(file, QV_DISSECTOR), testsupport::requestLines(device().probe()->requests()));
        EXPECT_EQ(dissectorComplaints(file), "");

        expectReplaysAlike(file, command, recorded, out.str(), err.str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Dissector,
    ::testing::Combine(::testing::Values(ReplayCase{"installed", {}}, ReplayCase{"wrong_tag", {"--fault", "wrong-tag:write"}},
                                         ReplayCase{"corrupt_checksum", {"--fault", "corrupt-checksum"}}),
                       ::testing::ValuesIn(sim::sampleProbes)),
    [](const auto& test) { return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name; });

} // namespace
#endif

