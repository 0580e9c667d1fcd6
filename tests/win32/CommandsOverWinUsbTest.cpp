// The command layer's --access paths on the real Win32 backend: a probe listed at a file that
// stands in for its device path, reached through the generic USB driver's real code over the
// stand-in driver library, whose pipes lead to a virtual probe's loader; and the libusb path on
// a system without the libusb 0.1 library.
#include "tests/win32/CaptureRun.h"
#include "tests/win32/FakeWinUsb.h"
#include "tests/win32/WinUsbStandIn.h"

#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "platform/Libusb0.h"
#include "platform/Platform.h"
#include "platform/win32/Win32GenericUsb.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualProbe.h"
#include "tests/support/CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>

namespace {

using capturerun::OneProbeListed;

// In a USB endpoint address the top bit gives the direction: 0x81 is endpoint 1 towards the host,
// 0x02 is endpoint 2 away from it.
constexpr UCHAR inPipe = 0x81;
constexpr UCHAR outPipe = 0x02;

// A virtual probe behind the stand-in library's pipes. A probe that hands over by re-enumerating
// is off the bus, every transfer failing, until the link initialises the device again.
class ProbeBehindThePipes {
public:
    // Registers `this` as the far end of the pipes, so the object must stay where it is, hence no
    // copying, and `state` must outlive it. The destructor takes the registration back.
    ProbeBehindThePipes(FakeWinUsbState& state, const sim::ProbeConfig& config) : state_(state), probe_(config)
    {
        probe_.powerOn();
        state.endpointCount = 2;
        state.pipes[0] = {UsbdPipeTypeBulk, inPipe};
        state.pipes[1] = {UsbdPipeTypeBulk, outPipe};
        state.farEnd = {this, &ProbeBehindThePipes::read, &ProbeBehindThePipes::write};
    }
    ~ProbeBehindThePipes() { state_.farEnd = {}; }
    ProbeBehindThePipes(const ProbeBehindThePipes&) = delete;
    ProbeBehindThePipes& operator=(const ProbeBehindThePipes&) = delete;

    sim::VirtualProbe& probe() { return probe_; }
    int handovers() const { return handovers_; }

private:
    // Compares counts instead of keeping a flag. At first 0 > -1 holds, so the probe is there from
    // the start. If it leaves when the count is 1, then 1 > 1 fails until the next initialisation
    // makes it 2.
    bool onBus() const { return state_.initializeCalls > initializedWhenItLeft_; }

    static BOOL WINAPI write(void* context, UCHAR pipeId, PUCHAR buffer, ULONG length, PULONG transferred)
    {
        auto& self = *static_cast<ProbeBehindThePipes*>(context);
        *transferred = 0;
        if (pipeId != outPipe || !self.onBus())
            return FALSE;
        // The probe puts its replies into `toHost_`. On a handover, replies not yet read are
        // dropped, so the new link never reads an answer meant for the old one. The write that
        // caused the handover still succeeds with its full length; only the transfers after it
        // fail.
        if (self.probe_.receive(buffer, length, self.toHost_) == sim::VirtualProbe::Action::Reenumerate) {
            self.toHost_.clear();
            self.initializedWhenItLeft_ = self.state_.initializeCalls;
            ++self.handovers_;
        }
        *transferred = length;
        return TRUE;
    }

    // Nothing to say: the system's time-out, at once.
    static BOOL WINAPI read(void* context, UCHAR pipeId, PUCHAR buffer, ULONG length, PULONG transferred)
    {
        auto& self = *static_cast<ProbeBehindThePipes*>(context);
        *transferred = 0;
        if (pipeId != inPipe || !self.onBus() || self.toHost_.empty()) {
            SetLastError(ERROR_SEM_TIMEOUT);
            return FALSE;
        }
        // A read takes what fits and leaves the rest for the next one: with 70 bytes waiting and
        // room for 64, it returns 64 and then 6. Fewer bytes than asked for is a success.
        const auto count = static_cast<ULONG>(std::min<std::size_t>(length, self.toHost_.size()));
        std::copy_n(self.toHost_.begin(), count, buffer);
        self.toHost_.erase(self.toHost_.begin(), self.toHost_.begin() + count);
        *transferred = count;
        return TRUE;
    }

    FakeWinUsbState& state_;
    sim::VirtualProbe probe_;
    std::vector<std::uint8_t> toHost_;
    // Must start below any count of initialisations, or the probe would be off the bus before its
    // first handover.
    int initializedWhenItLeft_ = -1;
    int handovers_ = 0;
};

constexpr std::uint16_t heron = 16;
// Goes through the probe model to its catalogue row, so the tests follow the catalogue if its rows
// move.
const FirmwareCatalogueEntry& heronRow() { return firmwareCatalogue()[probeModelFor(heron)->catalogueRow]; }

// The order of the members matters. `listing` needs the path of `file`, and `scope` takes the
// addresses of `listing` and `genericUsb`, so it comes after them and, being destroyed earlier,
// stops offering them before they are gone.
class CommandsOverWinUsb : public ::testing::Test {
protected:
    int run(const std::vector<std::string>& arguments) { return testsupport::runCli(arguments, out, err); }

    ScratchFile file;
    FakeLibrary fake;
    OneProbeListed listing{heron, "H1", file.path()};
    platform::win32::Win32GenericUsb genericUsb{fakeWinUsbLibrary};
    platform::ScopedServices scope{{.deviceDatabase = &listing, .genericUsb = &genericUsb}};
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CommandsOverWinUsb, InstallsAnOlderFirmwareAndVerifiesItThroughTheGenericDriver)
{
    ASSERT_NE(fake.state(), nullptr) << fakeWinUsbLibrary << " did not load";
    sim::ProbeConfig config = sim::modelProbe(heron, "H1", true);
    // Starts from an older image, so finding the carried one afterwards proves that the
    // installation wrote it.
    config.installedImage = sim::olderImage(heronRow());
    ProbeBehindThePipes device(*fake.state(), config);
    const std::span<const std::uint8_t> carried{heronRow().image, heronRow().imageLength};

    // As the window opens it, through the maker's driver, the file is no probe.
    EXPECT_EQ(run({"info"}), cli::exitProbeUnreadable);
    // rfind() from position 0 tests for a prefix: the message must come first, while more text may
    // follow it.
    EXPECT_EQ(err.str().rfind("cannot open device driver\n", 0), 0u) << err.str();
    // No initialisation at all: without --access the command did not fall back to the generic
    // driver by itself.
    EXPECT_EQ(fake.state()->initializeCalls, 0);

    EXPECT_EQ(run({"install", "--yes", "--access", "winusb"}), cli::exitSuccess) << err.str();
    EXPECT_TRUE(device.probe().holdsImage(heronRow().loadAddress, carried));
    // The probe starts in its application and leaves the bus once for its loader. The installation
    // can only have finished by initialising the device again after that.
    EXPECT_EQ(device.handovers(), 1);
    const std::vector<std::uint8_t> tags = device.probe().requestTags();
    EXPECT_NE(std::ranges::find(tags, loaderTagWriteMemory), tags.end());
    EXPECT_TRUE(fake.state()->everyTransferSynchronous);

    // Clears the requests of the installation, so the tags looked at below are those of verify
    // alone.
    device.probe().forgetRequests();
    EXPECT_EQ(run({"verify", "--access", "winusb"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("holds the carried firmware"), std::string::npos) << out.str();
    const std::vector<std::uint8_t> verifyTags = device.probe().requestTags();
    EXPECT_NE(std::ranges::find(verifyTags, loaderTagCheckMemory), verifyTags.end());
    // Verify may check memory but must not change it; an erase among its requests would destroy
    // the firmware it is asked about.
    EXPECT_EQ(std::ranges::find(verifyTags, loaderTagEraseMemory), verifyTags.end()) << "verify erased";
    EXPECT_TRUE(file.openedByNobody());
}

TEST_F(CommandsOverWinUsb, VerifyOfAnotherImageSaysItDiffers)
{
    ASSERT_NE(fake.state(), nullptr) << fakeWinUsbLibrary << " did not load";
    sim::ProbeConfig config = sim::modelProbe(heron, "H1", false);
    config.installedImage = sim::olderImage(heronRow());
    ProbeBehindThePipes device(*fake.state(), config);

    // A different image has an exit code of its own, so a script can tell it from a probe that
    // could not be read.
    EXPECT_EQ(run({"verify", "--access", "winusb"}), cli::exitImageDiffers) << err.str();
    EXPECT_NE(out.str().find("differs from the carried firmware"), std::string::npos) << out.str();
    // Shows that the verdict rests on answers read through the pipes.
    EXPECT_GT(fake.state()->reads, 0);
}

TEST_F(CommandsOverWinUsb, LibusbWithoutItsLibraryGivesTheLinksOwnMessage)
{
    // Wine has no libusb 0.1 library: the test is only meaningful while that holds.
    ASSERT_EQ(LoadLibraryA(platform::libusb0LibraryName), nullptr);

    EXPECT_EQ(run({"info", "--access", "libusb"}), cli::exitProbeUnreadable);
    EXPECT_EQ(err.str().rfind("cannot open LibUsb driver - try re-connecting the USB device\n", 0), 0u) << err.str();
    // A path asked for by name is the only one tried: a missing library ends the command even
    // though the generic driver is available in this fixture.
    EXPECT_EQ(fake.state()->initializeCalls, 0) << "another path was tried";
    EXPECT_TRUE(file.openedByNobody());
}

} // namespace

namespace {

// The capture on the Win32 backend: each model with a USB interface of its own, installed through
// the generic driver with --capture, and replayed. The file and the probe's request log stay
// beside the test for the test command's host side, which reads them with tshark and the dissector.
TEST(CaptureOverWinUsb, EachModelsInstallationIsCapturedAndReplays)
{
    // Back from its hand-over under a new instance, or under the same path, as Windows lists a
    // device by its serial number: a new device number in the capture either way.
    for (const bool samePath : {false, true}) {
        for (const ProbeModel& model : probeModels) {
            if (model.ftdiBridge)
                continue;
            SCOPED_TRACE(model.productId);
            SCOPED_TRACE(samePath ? "same path" : "new instance");
            ScratchFile file;
            ScratchFile later;
            FakeLibrary fake;
            ASSERT_NE(fake.state(), nullptr) << fakeWinUsbLibrary << " did not load";
            const FirmwareCatalogueEntry& row = firmwareCatalogue()[model.catalogueRow];
            const std::string serial = sim::sampleProbes[model.catalogueRow].serial;
            const ProbeBehindThePipes* behind = nullptr;
            std::function<bool()> movedOn;
            if (!samePath)
                movedOn = [&behind] { return behind && behind->handovers() > 0; };
            OneProbeListed listing{model.productId, serial, file.path(), movedOn,
                                   samePath ? std::string() : later.path()};
            platform::win32::Win32GenericUsb genericUsb{fakeWinUsbLibrary};
            const platform::ScopedServices scope{{.deviceDatabase = &listing, .genericUsb = &genericUsb}};
            sim::ProbeConfig config = sim::modelProbe(model.productId, serial, true);
            config.installedImage = sim::olderImage(row);
            ProbeBehindThePipes device(*fake.state(), config);
            behind = &device;

            const std::string capture =
                "capture-win32-" + std::to_string(model.productId) + (samePath ? "-same-path" : "");
            const capturerun::Outcome installed = capturerun::runCommandLine(
                {"install", "--yes", "--access", "winusb", "--capture", capture + ".pcapng"});
            ASSERT_EQ(installed.status, cli::exitSuccess) << installed.err;
            EXPECT_EQ(installed.err, "");
            capturerun::writeRequestLog(capture + ".requests", device.probe().requests());

            const capturerun::Outcome replayed =
                capturerun::runCommandLine({"--replay", capture + ".pcapng", "install", "--yes", "--access", "winusb"});
            EXPECT_EQ(replayed.status, cli::exitSuccess) << replayed.err;
            EXPECT_EQ(replayed.out, installed.out);
        }
    }
}

} // namespace

namespace {

// The events of a --json run without their timings, which a replay on the capture's timeline
// does not keep.
std::string withoutSeconds(const std::string& json) { return std::regex_replace(json, std::regex("\"seconds\": [0-9.]+"), ""); }

// A probe back from its hand-over at another device path: the capture says where, and the
// replay's events show it there as the installation's did.
TEST(CaptureOverWinUsb, ProbeBackAtAnotherPathReplaysThere)
{
    const ProbeModel& model = *probeModelFor(heron);
    ASSERT_TRUE(model.reopensAfterConnect);
    ScratchFile first;
    ScratchFile later;
    FakeLibrary fake;
    ASSERT_NE(fake.state(), nullptr) << fakeWinUsbLibrary << " did not load";
    const std::string serial = sim::sampleProbes[model.catalogueRow].serial;
    const ProbeBehindThePipes* behind = nullptr;
    OneProbeListed listing{heron, serial, first.path(), [&behind] { return behind && behind->handovers() > 0; },
                           later.path()};
    platform::win32::Win32GenericUsb genericUsb{fakeWinUsbLibrary};
    const platform::ScopedServices scope{{.deviceDatabase = &listing, .genericUsb = &genericUsb}};
    sim::ProbeConfig config = sim::modelProbe(heron, serial, true);
    config.installedImage = sim::olderImage(heronRow());
    ProbeBehindThePipes device(*fake.state(), config);
    behind = &device;

    // Not named capture-*: the host side's reading is for the captures above.
    const std::string capture = "handover-win32.pcapng";
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out, err, in, false};
    const cli::ParsedArguments parsed =
        cli::parseArguments({"install", "--all", "--json", "--yes", "--access", "winusb", "--capture", capture});
    ASSERT_EQ(cli::runCapturedCommand(parsed.options, console), cli::exitSuccess) << err.str();
    ASSERT_EQ(device.handovers(), 1);
    std::string laterInJson;
    for (char c : later.path())
        laterInJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(out.str().find("\"path\": \"" + laterInJson + "\""), std::string::npos) << out.str();

    std::ostringstream replayOut;
    std::ostringstream replayErr;
    cli::Console replayConsole{replayOut, replayErr, in, false};
    EXPECT_EQ(cli::runCommandLine({"--replay", capture, "install", "--all", "--json", "--yes", "--access", "winusb"},
                                  replayConsole),
              cli::exitSuccess)
        << replayErr.str();
    EXPECT_EQ(withoutSeconds(replayOut.str()), withoutSeconds(out.str()));
    DeleteFileA(capture.c_str());
}

} // namespace
