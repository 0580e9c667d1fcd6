#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/DoctorCommand.h"
#include "cli/JsonText.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModelTexts.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include "tests/support/CaseName.h"
#include "tests/support/VirtualCommands.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sstream>

using namespace cli;

namespace {

// The line the listing and the errors of reaching a probe end with.
const std::string hint = std::string(doctorHint) + "\n";

// The commands against virtual probes on virtual time, over paths that carry the serial number.
class Commands : public testsupport::VirtualCommands {
protected:
    Commands() : VirtualCommands(sim::interfacePaths()) {}

    // The index counts the devices present, foreign ones included, and must name one that has a
    // probe, since the pointer is dereferenced without a check.
    sim::VirtualProbe& probe(std::size_t index = 0) { return *world.presentDevices().at(index)->probe(); }

    // A probe that re-enumerates comes back later in the listing, so probes are found by serial.
    bool holdsCarriedImage(const std::string& serial, std::size_t row)
    {
        // `row` is a position in the firmware catalogue. The tests here rely on 0 for tallis, 1
        // for wren, 2 for heron and 3 for plover, so reordering the catalogue means changing them.
        const FirmwareCatalogueEntry& entry = firmwareCatalogue()[row];
        // Devices without a probe are skipped before the serial number is compared, because
        // probe() can be null.
        for (sim::VirtualDevice* device : world.presentDevices())
            if (device->probe() && device->probe()->config().serial == serial)
                return device->probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength});
        // Records a failure as well as returning false, so an EXPECT_FALSE on a probe that has
        // gone missing does not pass unnoticed.
        ADD_FAILURE() << "no probe " << serial;
        return false;
    }
};

// One command line with the exit status and the complete error text it must give. The listed
// probes are attached afresh, since each case gets its own fixture and world.
struct ChoiceCase {
    std::vector<std::string> arguments;
    int status;
    std::string err;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

// Commands already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class ProbeChoice : public Commands, public ::testing::WithParamInterface<ChoiceCase> {};

} // namespace

// Compares status and error text and leaves standard output aside, so for the successful row the
// empty text means that nothing was complained about.
TEST_P(ProbeChoice, NeedsExactlyOneSupportedProbe)
{
    EXPECT_EQ(run(GetParam().arguments), GetParam().status);
    EXPECT_EQ(err.str(), GetParam().err);
}

// Two herons without serial numbers get H0001601 and H0001602, and the message offers both for
// --serial. With one heron and one tallis attached, T0000302 matches neither, while T0000301 picks
// the tallis and succeeds. A wren numbered 04010009 is recognised as a Quorvex but refused as
// unsupported. The doctor hint follows when no probe is found or the probe cannot be opened, but
// not when an opened probe answers with a wrong tag.
INSTANTIATE_TEST_SUITE_P(
    InfoAndInstall, ProbeChoice,
    ::testing::Values(
        ChoiceCase{{"info"}, exitNoProbe, "No devices connected, attach the Quorvex you wish to configure.\n" + hint},
        ChoiceCase{{"install", "--yes", "--virtual", "heron", "--virtual", "heron"},
                   exitSeveralProbes,
                   "Multiple devices connected, attach only one Quorvex.\nChoose one with --serial: H0001601 H0001602\n"},
        ChoiceCase{{"info", "--virtual", "heron", "--virtual", "tallis", "--serial", "T0000302"},
                   exitNoProbe,
                   "No Quorvex with serial number T0000302 is attached.\n"},
        ChoiceCase{{"info", "--virtual", "heron", "--virtual", "tallis", "--serial", "T0000301"}, exitSuccess, ""},
        ChoiceCase{{"install", "--yes", "--virtual", "wren:04010009"},
                   exitUnsupported,
                   "The attached Quorvex is not supported by Quorvex Update.\n"},
        ChoiceCase{{"info", "--virtual", "plover", "--fault", "in-use"}, exitProbeUnreadable, "device already in use\n" + hint},
        ChoiceCase{{"info", "--virtual", "tallis", "--fault", "wrong-tag:info"},
                   exitProbeUnreadable,
                   "get loader info failed, unexpected tag returned\n"}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.arguments); });

TEST_F(Commands, ListShowsEveryProbeOfTheFamilyWithItsModel)
{
    // A device of another vendor must not be listed, yet it takes place 0 among the devices
    // present. That is why the paths of the three probes are read from places 1 to 3.
    world.attachDevice(0x046D, 0xC52B, "MOUSE");
    EXPECT_EQ(run({"list", "--virtual", "heron", "--virtual", "wren:04010009", "--virtual", "plover"}), exitSuccess);
    const std::string path16 = world.presentDevices()[1]->devicePath();
    const std::string path4 = world.presentDevices()[2]->devicePath();
    const std::string path5 = world.presentDevices()[3]->devicePath();
    EXPECT_EQ(out.str(), "product 16  Quorvex Heron  serial H0001601  " + path16 + "\n" +
                             "product 4  not supported  serial 04010009  " + path4 + "\n" +
                             "product 5  Quorvex Plover  serial P0000501  " + path5 + "\n" + hint);
    EXPECT_EQ(world.pipeOpenAttempts(), 0u) << "a listing opens nothing";
}

TEST_F(Commands, ListAsJson)
{
    EXPECT_EQ(run({"list", "--json"}), exitSuccess);
    EXPECT_EQ(out.str(), "[]\n");
    // The buffer keeps the text of the first run, so it is emptied before the next output is
    // compared as a whole.
    out.str("");
    // The serial number 0401"9 and the path p\4 each hold a character that JSON must escape, so
    // they come out as 0401\"9 and p\\4. The probe is listed although it is unsupported, with null
    // for its model.
    world.attachRaw({"USB\\VID_7A11&PID_0004\\0401\"9", "p\\4", ""});
    EXPECT_EQ(run({"list", "--json"}), exitSuccess);
    EXPECT_EQ(out.str(), "[\n  {\"productId\": 4, \"model\": null, \"supported\": false, \"serialNumber\": \"0401\\\"9\", "
                         "\"devicePath\": \"p\\\\4\"}\n]\n");
}

// A serial number and a build text with a terminal's escape sequences in them, and UTF-8: the
// terminal gets the escapes spelt out, JSON gets them escaped and the UTF-8 as UTF-8.
TEST_F(Commands, DeviceTextsNeverDriveTheTerminal)
{
    sim::ProbeConfig config = sim::modelProbe(16, "H\xC3\xA9\x1B[2J&1", true);
    config.installedImage = sim::olderImage(firmwareCatalogue()[2]);
    const std::string build = "Build\x1B]0;x\x07";
    std::copy(build.begin(), build.end() + 1, config.installedImage.begin() + 24); // with its zero byte
    sim::VirtualDevice& device = world.attachProbe(config);
    // The device path contains the serial number and with it one raw escape byte. This swaps that
    // byte for the four characters \x1b, giving the path as the terminal should show it. It
    // expects exactly one such byte; with none, replace() would throw.
    auto shownPath = [&device] {
        std::string path = device.devicePath();
        return path.replace(path.find('\x1B'), 1, "\\x1b");
    };
    // Looks for the two control bytes planted above, escape and bell, so another control byte in
    // the test data would have to be added here.
    auto noRawControls = [](const std::string& text) {
        return text.find_first_of("\x1B\x07") == std::string::npos;
    };

    EXPECT_EQ(run({"list"}), exitSuccess);
    EXPECT_EQ(out.str(), "product 16  Quorvex Heron  serial H\xC3\xA9\\x1b[2J&1  " + shownPath() + "\n" + hint);
    out.str("");
    EXPECT_EQ(run({"list", "--json"}), exitSuccess);
    EXPECT_NE(out.str().find("\"serialNumber\": \"H\xC3\xA9\\u001b[2J&1\""), std::string::npos) << out.str();
    EXPECT_TRUE(noRawControls(out.str())) << out.str();
    out.str("");

    EXPECT_EQ(run({"info"}), exitSuccess);
    EXPECT_NE(out.str().find("Serial number:      H\xC3\xA9\\x1b[2J&1\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Device path:        " + shownPath() + "\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Installed firmware: 2.12 - Build\\x1b]0;x\\x07\n"), std::string::npos) << out.str();
    EXPECT_TRUE(noRawControls(out.str())) << out.str();
    out.str("");
    EXPECT_EQ(run({"info", "--json"}), exitSuccess);
    EXPECT_NE(out.str().find("\"version\": \"2.12 - Build\\u001b]0;x\\u0007\"}"), std::string::npos) << out.str();
    EXPECT_TRUE(noRawControls(out.str())) << out.str();
    out.str("");

    // The question repeats the serial number and the installed version, so both have to be escaped
    // there too. "Nothing installed." follows on the same line because the typed newline comes
    // from the input stream and is not echoed into the error text.
    EXPECT_EQ(run({"install"}, "n\n"), exitNotConfirmed);
    EXPECT_EQ(err.str(), "Install 2.14 - Build: 2012100404.16304 into Quorvex Heron H\xC3\xA9\\x1b[2J&1 (installed: 2.12 - "
                         "Build\\x1b]0;x\\x07)? [y/N] Nothing installed.\n");
    err.str("");
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x1B2"
    // would be read as one character that is too large.
    world.attachProbe(sim::modelProbe(16, "H\x1B" "2", true));
    // With two probes attached the serial numbers are offered as choices, a further place where
    // device text reaches the terminal.
    EXPECT_EQ(run({"info"}), exitSeveralProbes);
    EXPECT_EQ(err.str(), "Multiple devices connected, attach only one Quorvex.\n"
                         "Choose one with --serial: H\xC3\xA9\\x1b[2J&1 H\\x1b2\n");
}

// As a Linux system reports it: the serial number whole, whatever it holds.
TEST_F(Commands, ListShowsAnOddSerialNumberExactly)
{
    world.attachRaw({"", "/dev/bus/usb/001/007", "", UsbIdentity{0x7A11, 16, "A&\\B\x01\xC3\xA9"}});
    EXPECT_EQ(run({"list"}), exitSuccess);
    EXPECT_EQ(out.str(), "product 16  Quorvex Heron  serial A&\\B\\x01\xC3\xA9  /dev/bus/usb/001/007\n" + hint);
    out.str("");
    EXPECT_EQ(run({"list", "--json"}), exitSuccess);
    EXPECT_EQ(out.str(), "[\n  {\"productId\": 16, \"model\": \"Quorvex Heron\", \"supported\": true, "
                         "\"serialNumber\": \"A&\\\\B\\u0001\xC3\xA9\", \"devicePath\": \"/dev/bus/usb/001/007\"}\n]\n");
}

TEST_F(Commands, InfoShowsTheInstalledFirmwareBesideTheCarried)
{
    EXPECT_EQ(run({"info", "--virtual", "heron"}), exitSuccess);
    EXPECT_EQ(out.str(), "Model:              Quorvex Heron\n"
                         "Serial number:      H0001601\n"
                         "Device path:        " +
                             world.presentDevices()[0]->devicePath() +
                             "\n"
                             "Loader version:     1.3\n"
                             "Installed firmware: 2.12 - Build: 2011100404.16304\n"
                             "Carried firmware:   2.14 - Build: 2012100404.16304\n");
    // Comparing the whole list shows that a single request was sent, the one that reads the
    // loader's information.
    EXPECT_EQ(probe().requestTags(), std::vector<std::uint8_t>{loaderTagGetInfo}) << "info changes nothing";
}

TEST_F(Commands, InfoAsJsonWithReleaseNotes)
{
    // This probe has no firmware installed, which the JSON below reports as "present": false with
    // a null version.
    world.attachProbe(sim::modelProbe(5, "P1", false));
    EXPECT_EQ(run({"info", "--json", "--notes"}), exitSuccess);
    const FirmwareCatalogueEntry& plover = firmwareCatalogue()[3];
    std::string notes(plover.releaseNotes, plover.releaseNotesLength);
    std::string escaped;
    // Escapes the notes by hand so that the expected text does not depend on the code under test.
    // It handles carriage return and line feed; notes with a quote, a backslash or another control
    // character would need more cases here.
    for (char c : notes)
        escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    EXPECT_EQ(out.str(), "{\"productId\": 5, \"model\": \"Quorvex Plover\", \"serialNumber\": \"P1\", \"devicePath\": " +
                             jsonString(world.presentDevices()[0]->devicePath()) +
                             ",\n \"loaderVersion\": \"1.3\",\n \"installed\": {\"present\": false, \"version\": null},\n"
                             " \"carried\": {\"valid\": true, \"version\": \"1.1 - Built: 14 June 2006 16:56:46\"},\n"
                             " \"releaseNotes\": \"" +
                             escaped + "\"}\n");
}

TEST_F(Commands, InstallWritesTheCarriedImageOfEveryModel)
{
    // Attaches all four models and installs into the heron. The runs in the loop below name no
    // --virtual, because they work on the probes that are already in the world.
    EXPECT_EQ(run({"install", "--yes", "--virtual", "tallis", "--virtual", "wren", "--virtual", "heron", "--virtual",
                   "plover", "--serial", "H0001601"}),
              exitSuccess);
    EXPECT_TRUE(holdsCarriedImage("H0001601", 2));
    EXPECT_FALSE(holdsCarriedImage("T0000301", 0)) << "only the chosen probe";
    const std::vector<std::pair<std::string, std::size_t>> probes{{"T0000301", 0}, {"04020017", 1}, {"P0000501", 3}};
    for (const auto& [serial, row] : probes)
        EXPECT_EQ(run({"install", "--yes", "--serial", serial}), exitSuccess) << err.str();
    // Checked in a loop of its own, after the last installation, so that a run that disturbed a
    // probe written earlier would show up.
    for (const auto& [serial, row] : probes)
        EXPECT_TRUE(holdsCarriedImage(serial, row)) << serial;
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("Installed 2.14 - Build: 2012100404.16304.\n"), std::string::npos);
}

// The plover image has 15668 bytes, so each phase reports its start, then 8192 bytes, then the end
// after the remaining 7476. Comparing the whole text also rules out repeated or extra lines and
// fixes the order of erasing, downloading and verifying.
TEST_F(Commands, InstallReportsEveryPhaseInPlainLines)
{
    world.attachProbe(sim::modelProbe(5, "P1", false));
    EXPECT_EQ(run({"install", "--yes"}), exitSuccess);
    EXPECT_EQ(out.str(), "Installing 1.1 - Built: 14 June 2006 16:56:46 into Quorvex Plover P1\n"
                         "Erasing memory, do not remove Quorvex: 0/15668 bytes\n"
                         "Erasing memory, do not remove Quorvex: 8192/15668 bytes\n"
                         "Erasing memory, do not remove Quorvex: 15668/15668 bytes\n"
                         "Downloading firmware, do not remove Quorvex: 0/15668 bytes\n"
                         "Downloading firmware, do not remove Quorvex: 8192/15668 bytes\n"
                         "Downloading firmware, do not remove Quorvex: 15668/15668 bytes\n"
                         "Verifying firmware: 0/15668 bytes\n"
                         "Verifying firmware: 8192/15668 bytes\n"
                         "Verifying firmware: 15668/15668 bytes\n"
                         "Installed 1.1 - Built: 14 June 2006 16:56:46.\n");
}

// Ctrl+C in the middle of the write must not cut the probe off: the installation ends verified
// and the user is told why it did not stop at once. Without the catcher the signal ends the test.
TEST_F(Commands, AnInterruptWaitsForTheInstallationToEnd)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(5, "P1", false));
    device.setWire(sim::WireModel::usbFullSpeed()); // so the installation takes time on the world's clock
    bool raised = false;
    // Scheduled before the command starts, because the callback has to fire while run() is busy.
    // std::raise returns after the handler has run, so the interrupt lands at a fixed point, 20 ms
    // into the world's time.
    world.at(world.now() + std::chrono::milliseconds(20), [&raised] {
        raised = true;
        std::raise(SIGINT);
    });
    EXPECT_EQ(run({"install", "--yes"}), exitSuccess) << err.str();
    // Guards the test itself: if the installation took less than 20 ms of the world's time, the
    // signal would not have been raised and the other checks would prove little.
    EXPECT_TRUE(raised);
    EXPECT_TRUE(holdsCarriedImage("P1", 3));
    EXPECT_NE(err.str().find("Interrupted: the installation finishes first"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("Installed 1.1"), std::string::npos);
}

namespace {

// A model, a fault in the spelling of --fault, and the message without its final newline, which
// the test adds.
struct FailureCase {
    const char* model;
    const char* fault;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.model << " --fault " << c.fault; }

class InstallFailure : public Commands, public ::testing::WithParamInterface<FailureCase> {};

} // namespace

// The message goes to stderr exactly as the window's error box shows it.
TEST_P(InstallFailure, EndsWithThePhasesMessage)
{
    EXPECT_EQ(run({"install", "--yes", "--virtual", GetParam().model, "--fault", GetParam().fault}), exitInstallFailed);
    EXPECT_EQ(err.str(), GetParam().message + "\n" + captureHint({}) + "\n");
    EXPECT_EQ(out.str().find("Installed"), std::string::npos);
}

// Failures in the erase, download and verify phases carry the name of the phase, while connecting
// and disconnecting report a bare message. A fault without an argument, such as wrong-tag, strikes
// in whichever phase the expected text names. The disconnect row shows that a failure while
// letting go of the probe still makes the whole installation count as failed.
INSTANTIATE_TEST_SUITE_P(
    Faults, InstallFailure,
    ::testing::Values(FailureCase{"heron", "status-zero:erase", "Erase failed : memory erase failed"},
                      FailureCase{"tallis", "wrong-tag", "Download failed : memory write failed, unexpected tag returned"},
                      FailureCase{"plover", "corrupt-checksum", "Verify failed : crc check mismatch"},
                      FailureCase{"plover", "busy", "connect failed"},
                      FailureCase{"wren", "status-zero:disconnect", "disconnect failed"},
                      FailureCase{"tallis", "no-reply:verify",
                                  "Verify failed : hardware error: target JTAG adapter data link read timed out"}),
    [](const auto& tested) {
        // Both fields are character pointers, which cannot be added, so the first one is turned
        // into a std::string.
        return testsupport::caseNameOf(std::string(tested.param.model) + " " + tested.param.fault);
    });

TEST_F(Commands, AFaultForOneVirtualProbeIsArmedInThatOneOnly)
{
    EXPECT_EQ(run({"install", "--yes", "--serial", "T1", "--virtual", "plover:P1", "--virtual", "tallis:T1", "--fault",
                   "corrupt-checksum@P1"}),
              exitSuccess);
    EXPECT_EQ(err.str(), "");
    std::istringstream in;
    Console console{out, err, in, false};
    EXPECT_EQ(runCommand(parseArguments({"install", "--yes", "--serial", "P1"}).options, console), exitInstallFailed);
    EXPECT_EQ(err.str(), "Verify failed : crc check mismatch\n" + captureHint({}) + "\n");
}

TEST_F(Commands, AFailedPhaseDoesNotShowAsDone)
{
    EXPECT_EQ(run({"install", "--yes", "--virtual", "plover", "--fault", "status-zero:write"}), exitInstallFailed);
    // The line for 0 bytes shows that the write phase was reached. The two checks after it make
    // sure that its final count does not appear and that verification does not begin.
    EXPECT_NE(out.str().find("Downloading firmware, do not remove Quorvex: 0/15668 bytes\n"), std::string::npos);
    EXPECT_EQ(out.str().find("Downloading firmware, do not remove Quorvex: 15668/15668"), std::string::npos);
    EXPECT_EQ(out.str().find("Verifying"), std::string::npos);
}

namespace {

// What the user types, newline included, and the exit status that must follow. An empty answer
// stands for input that ends before anything is typed.
struct ConfirmCase {
    std::string answer;
    int status;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << "answer '" << c.answer << "'"; }

class Confirmation : public Commands, public ::testing::WithParamInterface<ConfirmCase> {};

} // namespace

TEST_P(Confirmation, InstallsOnlyOnYes)
{
    EXPECT_EQ(run({"install", "--virtual", "plover"}, GetParam().answer), GetParam().status);
    // Calling rfind from position 0 can match only at the very start, so this checks how the text
    // begins. What follows the question depends on the answer and is left open.
    EXPECT_EQ(err.str().rfind("Install 1.1 - Built: 14 June 2006 16:56:46 into Quorvex Plover P0000501 (installed: 1.0 - "
                              "Built: 14 June 2005 16:56:46)? [y/N] ",
                              0),
              0u);
    // The probe has to be asked for its installed version before the question can be put, so one
    // request is normal even after a no. More than one means that the installation went ahead.
    const bool erased = probe().requestTags().size() > 1;
    EXPECT_EQ(erased, GetParam().status == exitSuccess);
}

// A bare newline and the end of input both count as no, so a script without input does not start
// an installation by accident; it has to pass --yes.
INSTANTIATE_TEST_SUITE_P(Answers, Confirmation,
                         ::testing::Values(ConfirmCase{"y\n", exitSuccess}, ConfirmCase{"yes\n", exitSuccess},
                                           ConfirmCase{"n\n", exitNotConfirmed}, ConfirmCase{"\n", exitNotConfirmed},
                                           ConfirmCase{"", exitNotConfirmed}),
                         [](const auto& tested) { return testsupport::caseNameOf(tested.param.answer, "NoAnswer"); });

TEST(VirtualProbes, UnknownModelsAndFaultsAreUsageErrors)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, false};
    const sim::WorldOptions virtualTime;
    // No key of the model table has a dash.
    EXPECT_EQ(runCommandLine({"list", "--virtual", "no-such-model"}, console, virtualTime), exitUsage);
    EXPECT_EQ(runCommandLine({"install", "--virtual", "heron", "--fault", "status-zero:verify"}, console, virtualTime),
              exitUsage);
    EXPECT_EQ(runCommandLine({"install", "--virtual", "heron", "--fault", "unplug:0"}, console, virtualTime), exitUsage);
    EXPECT_EQ(runCommandLine({"install", "--virtual", "heron", "--fault", "melt"}, console, virtualTime), exitUsage);
    EXPECT_EQ(runCommandLine({"install", "--virtual", "heron:H1", "--fault", "busy@H2"}, console, virtualTime), exitUsage);
    EXPECT_EQ(err.str(), "quorvex-update-cli: unknown virtual model no-such-model (" + std::string(modelTexts::modelKeysOr) +
                             ")\n"
                         "Try 'quorvex-update-cli --help'.\n"
                         "quorvex-update-cli: the verify answer has no status byte\n"
                         "Try 'quorvex-update-cli --help'.\n"
                         "quorvex-update-cli: --fault unplug wants a count of answers from 1 on\n"
                         "Try 'quorvex-update-cli --help'.\n"
                         "quorvex-update-cli: unknown fault melt\n"
                         "Try 'quorvex-update-cli --help'.\n"
                         "quorvex-update-cli: no virtual probe with serial number H2 for --fault busy\n"
                         "Try 'quorvex-update-cli --help'.\n");
    EXPECT_EQ(out.str(), "");
}

// Runs without the fixture, so the result can be judged by status and text alone. --yes is needed
// because the input is empty and a question would be answered with no.
TEST(VirtualProbes, RunInAWorldOfTheirOwn)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, false};
    EXPECT_EQ(runCommandLine({"--virtual", "heron", "install", "--yes"}, console, sim::WorldOptions{}), exitSuccess);
    EXPECT_NE(out.str().find("Installed 2.14"), std::string::npos);
    EXPECT_EQ(err.str(), "");
}
