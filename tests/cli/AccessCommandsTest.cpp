// --access and doctor against virtual probes on virtual time: each access path installs through
// its own link, and doctor tells what keeps a probe from being reached.

#include "cli/Commands.h"
#include "cli/DoctorCommand.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "platform/AccessEvidence.h"
#include "platform/Platform.h"
#include "sim/SimDynamicLibraries.h"
#include "sim/VirtualWorld.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace cli;

namespace {

// Runs whole commands in this process against a virtual world that lasts for one test, so a second
// run() in the same test meets the devices the first one attached.
class AccessCommands : public ::testing::Test {
protected:
    // Runs after the derived fixtures' cases too, so a command that fails half way must still
    // close its handles and finish its requests.
    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u) << "a command left a handle open";
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // Parse and set-up errors show up as failed expectations, not in the returned status. Input is
    // empty, so a command that asks for confirmation gets no answer; the install cases pass --yes
    // for that reason.
    int run(const std::vector<std::string>& arguments)
    {
        ParsedArguments parsed = parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(setUpVirtualProbes(world, parsed.options.virtualProbes, parsed.options.faults), "");
        std::istringstream in;
        Console console{out, err, in, false};
        return runCommand(parsed.options, console);
    }

    // Compares the first device's memory, at the entry's load address, with the image the
    // catalogue carries in that row. It needs a device in the world, as at(0) throws on an empty
    // list.
    bool holdsCarried(std::size_t row)
    {
        const FirmwareCatalogueEntry& entry = firmwareCatalogue()[row];
        return world.presentDevices().at(0)->probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength});
    }

    // The order of these members matters: `services` is built from `world` and `evidence` from
    // `bindings`, and each is destroyed before what it was built from.
    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    platform::BindingEvidence bindings;
    platform::ScopedAccessEvidence evidence{bindings};
    std::ostringstream out;
    std::ostringstream err;
};

// The link a case is expected to use. The first two share the same pipes and differ in whether
// one-byte Out transfers appear among them.
enum class Path { MakersDriver, MakersDriverWithMarker, WinUsb, Libusb };

// `access` holds the extra arguments, none for the default path, and `row` is the catalogue index
// of the image that must end up on the probe.
struct AccessCase {
    const char* name;
    const char* model;
    std::vector<std::string> access;
    std::size_t row;
    Path path;
};

// GoogleTest finds this by argument lookup and prints the name on a failure instead of the
// object's bytes.
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class AccessPath : public AccessCommands, public ::testing::WithParamInterface<AccessCase> {};

} // namespace

TEST_P(AccessPath, InstallsThroughTheLinkOfThePathChosen)
{
    const AccessCase& c = GetParam();
    std::vector<std::string> arguments{"install", "--yes", "--virtual", c.model};
    arguments.insert(arguments.end(), c.access.begin(), c.access.end());
    // The probe is attached before run() so that it can be made visible to libusb before the
    // command looks for it.
    ASSERT_EQ(setUpVirtualProbes(world, {{c.model, std::nullopt}}, {}), "");
    world.presentDevices().at(0)->access().libusb.visible = true;
    // Takes out elements 2 and 3, "--virtual" and the model, as run() would otherwise set up a
    // second probe: install --yes --virtual heron --access winusb becomes install --yes --access
    // winusb.
    arguments.erase(arguments.begin() + 2, arguments.begin() + 4);
    EXPECT_EQ(run(arguments), exitSuccess) << err.str();
    EXPECT_TRUE(holdsCarried(c.row));

    sim::VirtualDevice& device = *world.presentDevices().at(0);
    const std::size_t pipeTransfers = device.transfers().size();
    // A pseudo zero-length packet is recorded as an Out transfer of one byte, so counting those
    // tells whether the marker was sent.
    const auto markers = std::ranges::count_if(device.transfers(), [](const sim::TransferRecord& t) {
        return t.pipe == sim::Pipe::Out && t.length == 1;
    });
    // Transfers over WinUSB and libusb are recorded in lists of their own. Those two cases
    // therefore check both that their list has entries and that nothing went through the driver's
    // pipes.
    switch (c.path) {
    case Path::MakersDriver:
        EXPECT_GT(pipeTransfers, 0u);
        EXPECT_EQ(markers, 0);
        break;
    case Path::MakersDriverWithMarker:
        EXPECT_GT(markers, 0) << "no pseudo zero-length packet went out";
        break;
    case Path::WinUsb:
        EXPECT_EQ(pipeTransfers, 0u);
        EXPECT_FALSE(device.access().generic.transfers.empty());
        break;
    case Path::Libusb:
        EXPECT_EQ(pipeTransfers, 0u);
        EXPECT_FALSE(device.access().libusb.transfers.empty());
        break;
    }
}

// Heron appears both with no option and with native, since only the latter sends markers; Wren and
// Plover send none even with native. Both spellings, "--access native" and "--access=native", are
// covered.
INSTANTIATE_TEST_SUITE_P(
    Paths, AccessPath,
    ::testing::Values(AccessCase{"HeronAsTheWindow", "heron", {}, 2, Path::MakersDriver},
                      AccessCase{"HeronNative", "heron", {"--access", "native"}, 2, Path::MakersDriverWithMarker},
                      AccessCase{"WrenNative", "wren", {"--access=native"}, 1, Path::MakersDriver},
                      AccessCase{"HeronWinUsb", "heron", {"--access", "winusb"}, 2, Path::WinUsb},
                      AccessCase{"WrenLibusb", "wren", {"--access", "libusb"}, 1, Path::Libusb},
                      AccessCase{"PloverNative", "plover", {"--access", "native"}, 3, Path::MakersDriver}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(AccessCommands, APathTheSystemLacksGivesItsLinksOwnMessage)
{
    world.libraries().setLibusbMissing(true);
    EXPECT_EQ(run({"info", "--access", "libusb", "--virtual", "heron"}), exitProbeUnreadable);
    // rfind() with position 0 can match only at the start, so the link's message must come first
    // in the output.
    EXPECT_EQ(err.str().rfind("Cannot install filter device driver - you must be logged in as an Administrator to do this\n", 0),
              0u)
        << err.str();
    // The first run's text is cleared, but its probe stays in the world, so the verify below needs
    // no --virtual.
    err.str("");
    world.presentDevices().at(0)->access().generic.openFailure = platform::GenericUsbFailure::Initialise;
    EXPECT_EQ(run({"verify", "--access", "winusb"}), exitProbeUnreadable);
    EXPECT_EQ(err.str().rfind("cannot initialise WinUSB interface\n", 0), 0u) << err.str();
    // The count covers both runs: neither failure may fall back to the maker's driver.
    EXPECT_EQ(world.pipeOpenAttempts(), 0u) << "another path was tried";
}

TEST_F(AccessCommands, AProbeBehindAnFtdiBridgeTakesNoOtherPath)
{
    EXPECT_EQ(run({"info", "--access", "winusb", "--virtual", "tallis"}), exitProbeUnreadable);
    EXPECT_NE(err.str().find("FTDI bridge"), std::string::npos) << err.str();
    EXPECT_TRUE(world.presentDevices().at(0)->access().generic.transfers.empty());
}

namespace {

// Builds a list of one string: a zero ends the string and a second zero ends the list, so "ab"
// becomes 'a', 'b', 0, 0.
std::vector<std::uint8_t> textList(const std::string& text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// An unset `service` or `upperFilter` leaves the device's own configuration as it was attached,
// and `firmware` false leaves the probe in its loader.
struct DoctorCase {
    const char* name;
    std::optional<std::string> service;
    std::optional<std::string> upperFilter;
    bool firmware;
    int status;
    std::vector<std::string> said; // in the output, in this order
};

void PrintTo(const DoctorCase& c, std::ostream* out) { *out << c.name; }

class Doctor : public AccessCommands, public ::testing::WithParamInterface<DoctorCase> {};

} // namespace

TEST_P(Doctor, TellsWhatKeepsTheProbeFromBeingReachedAndWhatToDo)
{
    const DoctorCase& c = GetParam();
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "H1", c.firmware));
    if (c.service)
        device.access().configuration.service = *c.service;
    if (c.upperFilter)
        device.access().configuration.upperFilters = textList(*c.upperFilter);
    EXPECT_EQ(run({"doctor"}), c.status);
    // Each search starts where the previous text was found, which enforces the order of `said`.
    // After a miss the loop stops, as a search from npos would fail for the remaining texts too.
    std::size_t at = 0;
    for (const std::string& text : c.said) {
        at = out.str().find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << out.str();
        if (at == std::string::npos)
            break;
    }
}

// Only the case with nothing in the way ends with success. LibusbFilter sets a service as well as
// a filter, so doctor has to report the filter and not just read the service.
INSTANTIATE_TEST_SUITE_P(
    Bindings, Doctor,
    ::testing::Values(
        DoctorCase{"MakersDriver", std::nullopt, std::nullopt, true, exitSuccess, {"Nothing stands in the way"}},
        DoctorCase{"WinUsb", "WinUSB", std::nullopt, true, exitProbeUnreadable,
                   {"Quorvex Heron", "bound to WinUSB", "Evidence: the device's service is WinUSB", "--access winusb"}},
        DoctorCase{"LibusbFilter", "windriver6", "ZT libusb0", true, exitProbeUnreadable,
                   {"libusb filter driver", "upper filters name ZT libusb0", "--access libusb"}},
        DoctorCase{"NoDriver", "", std::nullopt, true, exitProbeUnreadable, {"no driver is bound", "--access winusb"}},
        DoctorCase{"NoFirmware", std::nullopt, std::nullopt, false, exitProbeUnreadable,
                   {"Quorvex Heron H1: it is in its loader with no firmware", "Evidence: its loader reports no installed image",
                    "quorvex-update-cli install"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(AccessCommands, DoctorWithoutAProbeAndWithOneHeldByAnotherProgram)
{
    EXPECT_EQ(run({"doctor"}), exitNoProbe);
    EXPECT_NE(out.str().find("No Quorvex probe is on the bus.\n  Evidence: the system lists no USB device of vendor 0x7A11."),
              std::string::npos)
        << out.str();
    out.str("");
    EXPECT_EQ(run({"doctor", "--virtual", "plover", "--fault", "in-use"}), exitProbeUnreadable);
    EXPECT_NE(out.str().find("Quorvex Plover P0000501: it is busy: another program has it open.\n"
                             "  Evidence: opening it says \"device already in use\".\n  To do: Close that program"),
              std::string::npos)
        << out.str();
    // Findings end with how to make a capture to send.
    EXPECT_NE(out.str().find("\n" + captureHint({}) + "\n"), std::string::npos) << out.str();
}
