// watch as a production station over the Linux backend: probes on the ports of a hub in an
// emulated kernel, told apart by port; the learn mode driven through a pseudo-terminal.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "platform/linux/UdevLock.h"
#include "tests/concurrency/SharedText.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sim::usbfs;

namespace {

const std::string hubPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4";

// The rows of a CSV file as Python's csv module reads them, one per line, fields joined by "|".
std::string csvAsPython(const std::filesystem::path& path)
{
    // strict=True turns malformed quoting into an error instead of a guess. A line break inside a
    // field is printed as a backslash and an n, so one row stays one line and the tests can count
    // rows by counting newlines.
    const std::string command = "python3 -c 'import csv,sys\n"
                                "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
                                "    for row in csv.reader(f, strict=True): print(\"|\".join(row).replace(\"\\n\", \"\\\\n\"))' " +
                                path.string();
    return testsupport::commandOutput(command);
}

// A hub at port 4 of bus 1, probes behind it; each probe's port "1-4.N".
class Station : public ::testing::Test {
protected:
    // The device is built on the far end and declared after it, so it is destroyed first.
    struct Plugged {
        FakeUsbDevice fake;
        std::unique_ptr<ProbeFarEnd> farEnd;
        std::unique_ptr<EmulatedDevice> device;
    };

    Station()
    {
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        // The hub has to be there before plug() runs, because the probes' names, such as
        // "1-4/1-4.2", lie below it. It takes address 2, which is why nextAddress starts at 3.
        testbed.add({.sysName = "1-4", .vendor = "05e3", .product = "0608", .address = 2, .endpoints = {}});
    }
    ~Station() override { std::filesystem::remove_all(scratch); }

    // An erased probe (a plain connect, no handover) at port 1-4.`port`.
    Plugged& plug(unsigned port, std::uint16_t productId, const std::string& serial, bool announce = false)
    {
        // Four hex digits and the terminator: product id 16 becomes "0010".
        char product[8];
        std::snprintf(product, sizeof product, "%04x", productId);
        auto plugged = std::make_unique<Plugged>();
        plugged->fake = FakeUsbDevice{.sysName = "1-4/1-4." + std::to_string(port), .product = product, .serial = serial,
                                      .address = nextAddress++};
        plugged->farEnd = std::make_unique<ProbeFarEnd>(sim::modelProbe(productId, serial, false));
        // Plugged lives on the heap, so the far end given to the device here and the reference
        // returned below stay valid when a later plug() makes the vector grow.
        plugged->device = std::make_unique<EmulatedDevice>(testbed, plugged->fake, *plugged->farEnd);
        // Without the announcement a probe is found by the next listing only, which is enough for
        // probes plugged in before the watch starts.
        if (announce)
            umockdev_testbed_uevent(testbed.get(), UsbTestbed::sysPath(plugged->fake).c_str(), "add");
        plugs.push_back(std::move(plugged));
        return *plugs.back();
    }

    // Compares the emulated probe's memory, from the entry's load address on, with the image the
    // catalogue carries for its model. The entry is dereferenced unchecked, so the model must be
    // in the catalogue.
    bool holdsCarriedImage(Plugged& plugged)
    {
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(
            DeviceRecord{quorvexVendorId, plugged.farEnd->probe().config().productId, plugged.farEnd->probe().config().serial, "", "", ""});
        return plugged.farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength});
    }

    // Runs the command in the calling thread and returns only when the watch ends. A test
    // therefore needs a --count it can reach, or another thread that raises SIGINT.
    int watch(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "watch");
        cli::ParsedArguments parsed = cli::parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        return cli::watchProbes(parsed.options, console, settings);
    }

    // The process id keeps test processes that run side by side out of each other's files.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("qv-station-usbfs-" + std::to_string(::getpid()));
    // Declared before plugs, so the emulated devices are destroyed while the testbed still exists.
    UsbTestbed testbed;
    std::vector<std::unique_ptr<Plugged>> plugs;
    unsigned nextAddress = 3;
    // A second thread may wait for text here while the watch is still writing. The plain err
    // stream has no such protection and is read only after watch() has returned.
    concurrencytest::SharedText out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out.stream(), err, in, false};
    // Listings often, so nothing waits for udev's announcements.
    const cli::WatchSettings settings{.listingPeriodMs = 50, .eventBackstopMs = 50, .tickMs = 10};
};

} // namespace

TEST_F(Station, ProbesAreKnownByTheirPortAndOneAtAPortNoSlotNamesGoesUnderQuestionMark)
{
    Plugged& left = plug(1, 3, "TALLIS01");
    Plugged& right = plug(2, 5, "PLOVER,\"2\"");
    Plugged& stray = plug(3, 16, "HERON001");
    std::ofstream(scratch / "slots") << "# the left hub\n1-4.1 Left 1\n1-4.2 Right\n1-4.5 Unused\n";
    const int status = watch({"--count", "3", "--slots", (scratch / "slots").string(), "--station", "line 2", "--csv",
                              (scratch / "units.csv").string(), "--log", (scratch / "log").string()});
    EXPECT_EQ(status, cli::exitSuccess) << err.str();
    const std::string text = out.text();
    EXPECT_NE(text.find("Left 1  TALLIS01  Quorvex Tallis  plugged in at 1-4.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Right  PLOVER,\"2\"  Quorvex Plover  plugged in at 1-4.2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("?  HERON001  Quorvex Heron  plugged in at 1-4.3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Left 1  TALLIS01  Quorvex Tallis  Not Installed -> "), std::string::npos) << text;
    EXPECT_NE(text.find("?  HERON001  Quorvex Heron  Not Installed -> "), std::string::npos) << text;
    for (Plugged* plugged : {&left, &right, &stray})
        EXPECT_TRUE(holdsCarriedImage(*plugged)) << plugged->fake.sysName;

    // Python reads the rows back field by field; they come in the order the units ended.
    std::string rows = csvAsPython(scratch / "units.csv");
    EXPECT_TRUE(rows.starts_with("station|slot|serial|model|version_before|version_after|image_checksum|start|end|seconds|"
                                 "result|message|hook\n"))
        << rows;
    for (const std::string wanted : {"line 2|Left 1|TALLIS01|Quorvex Tallis|Not Installed|", "line 2|Right|PLOVER,\"2\"|Quorvex Plover|Not Installed|",
                                     "line 2|?|HERON001|Quorvex Heron|Not Installed|"})
        EXPECT_NE(rows.find("\n" + wanted), std::string::npos) << wanted << "\n" << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4) << rows;
    const std::string log = testsupport::fileText(scratch / "log");
    EXPECT_NE(log.find("{\"event\": \"unit\", \"station\": \"line 2\", \"slot\": \"Right\", \"serial\": \"PLOVER,\\\"2\\\"\""),
              std::string::npos)
        << log;
    // The event of a unit's end tells where it was and which image went in.
    EXPECT_NE(log.find("\"event\": \"done\", \"serial\": \"HERON001\", \"model\": \"Quorvex Heron\", \"path\": \"1-4.3\""),
              std::string::npos)
        << log;
    for (const FirmwareCatalogueEntry& row : firmwareCatalogue()) {
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "|%08x|", static_cast<unsigned>(decodeImageHeader(row.image).payloadChecksum));
        const std::size_t unit = rows.find("|" + std::string(row.modelName) + "|");
        if (unit != std::string::npos) {
            EXPECT_NE(rows.substr(unit, rows.find('\n', unit) - unit).find(checksum), std::string::npos)
                << row.modelName << " has no " << checksum << " in\n" << rows;
        }
    }
}

TEST_F(Station, WithSlotsOnlyAProbeAtAnUnknownPortIsLeftAloneWithALineThatSaysWhy)
{
    // The stray one comes first in the listing.
    Plugged& stray = plug(1, 5, "PLOVER01");
    // Were the stray probe counted, --count 1 could end the watch before this one is installed,
    // and the check of its image would fail.
    Plugged& known = plug(3, 3, "TALLIS01");
    std::ofstream(scratch / "slots") << "1-4.3 A1\n";
    // The one probe it takes on ends the watch.
    const int status = watch({"--count", "1", "--slots", (scratch / "slots").string(), "--slots-only"});
    EXPECT_EQ(status, cli::exitSuccess) << err.str();
    EXPECT_NE(out.text().find("PLOVER01  plugged in at 1-4.1, a port the slots file does not name: left alone (--slots-only)\n"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("1 probe: 1 done"), std::string::npos) << out.text();
    EXPECT_TRUE(holdsCarriedImage(known));
    EXPECT_FALSE(holdsCarriedImage(stray));
}

// The thread plays the operator at the line while watch() blocks the test's own thread. It swaps
// the probe at port 2 once the first result is printed, and if an expected text does not come it
// raises SIGINT, so that the watch ends and the join below returns.
TEST_F(Station, AProbeReplacedInItsSlotIsANewUnitOfTheSameSlot)
{
    Plugged& first = plug(2, 3, "FIRST001");
    std::ofstream(scratch / "slots") << "1-4.2 B\n";
    std::thread line([&] {
        if (!out.waitFor("B  FIRST001  Quorvex Tallis  Not Installed -> ")) {
            std::raise(SIGINT);
            return;
        }
        {
            // The testbed calls libudev too: not at once with the backend.
            const std::lock_guard<std::mutex> udev(platform::linux_backend::udevMutex());
            // Taken out before the event is sent, so a listing made in answer to the event no
            // longer finds the probe.
            testbed.remove(first.fake);
            umockdev_testbed_uevent(testbed.get(), UsbTestbed::sysPath(first.fake).c_str(), "remove");
        }
        // Four listing periods of 50 ms, time for the watch to see the port empty before the next
        // probe takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            const std::lock_guard<std::mutex> udev(platform::linux_backend::udevMutex());
            // Announced this time, as the watch is already running. Changing plugs from this
            // thread needs no lock of its own: the test's thread does not touch it until after the
            // join.
            plug(2, 5, "SECOND01", true);
        }
        if (!out.waitFor("2 probes: "))
            std::raise(SIGINT);
    });
    const int status = watch({"--count", "2", "--slots", (scratch / "slots").string(), "--csv", (scratch / "units.csv").string()});
    line.join();
    EXPECT_EQ(status, cli::exitSuccess) << err.str() << out.text();
    EXPECT_NE(out.text().find("B  SECOND01  Quorvex Plover  plugged in at 1-4.2\n"), std::string::npos) << out.text();
    const std::string rows = csvAsPython(scratch / "units.csv");
    // No --station was given, so the first field is empty and the row begins with the separator.
    EXPECT_NE(rows.find("\n|B|FIRST001|Quorvex Tallis|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n|B|SECOND01|Quorvex Plover|"), std::string::npos) << rows;
    // Stops the test here if the second probe was never plugged in, as plugs[1] would not exist.
    ASSERT_EQ(plugs.size(), 2u);
    EXPECT_TRUE(holdsCarriedImage(*plugs[1]));
}

TEST_F(Station, TheLearnModeAsksThroughATerminalForEachSlotAndWritesTheFileAtTheEnd)
{
    const std::filesystem::path slots = scratch / "learned";
    // An old line with a port that is not used below. It shows that the file stays as it was
    // during the dialogue and that its content is replaced, not extended, at the end.
    std::ofstream(slots) << "1-9 old\n";
    int terminal = -1;
    // The program itself, on a pseudo-terminal, seeing the same emulated kernel (the testbed's
    // environment and the preload library are inherited).
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // execl returns only when it fails. _exit then leaves without running the exit handlers copied
    // from the test process, and the status 127 tells the parent that the program did not start.
    if (child == 0) {
        ::execl(QV_CLI_PROGRAM, QV_CLI_PROGRAM, "watch", "--learn-slots", slots.c_str(), "--count", "3",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // What the terminal shows, waiting at most 30 s for `wanted`.
    auto waitFor = [&](const std::string& wanted) {
        // The search covers all the text since the start, so a text shown earlier matches at once.
        // Each step therefore waits for words that have not appeared before, such as the serial
        // number or the next proposed number.
        for (int i = 0; i < 3000 && seen.find(wanted) == std::string::npos; ++i) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 10) > 0) {
                char buffer[512];
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                // A read from the terminal fails once the program has closed its side. Waiting
                // longer is then useless, but what has already arrived is still searched below.
                if (got <= 0)
                    break;
                seen.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return seen.find(wanted) != std::string::npos;
    };
    // A failed ASSERT leaves this lambda only, not the test; the next waitFor then reports the
    // missing answer.
    auto type = [&](const std::string& text) { ASSERT_EQ(::write(terminal, text.data(), text.size()), static_cast<ssize_t>(text.size())); };

    EXPECT_TRUE(waitFor("Plug a probe into the first slot.")) << seen;
    plug(3, 3, "TALLIS01");
    EXPECT_TRUE(waitFor("Probe TALLIS01 at port 1-4.3: label of this slot [1]? ")) << seen;
    // The Enter key of a terminal sends a carriage return, not a newline.
    type("Left\r");
    EXPECT_TRUE(waitFor("Slot Left is port 1-4.3.")) << seen;
    plug(1, 5, "PLOVER01");
    EXPECT_TRUE(waitFor("Probe PLOVER01 at port 1-4.1: label of this slot [1]? ")) << seen;
    type("Left\r"); // taken: asked again
    EXPECT_TRUE(waitFor("the label Left is taken already.")) << seen;
    type("\r"); // Enter: the next number
    EXPECT_TRUE(waitFor("Slot 1 is port 1-4.1.")) << seen;
    EXPECT_EQ(testsupport::fileText(slots), "1-9 old\n") << "written before the end";
    plug(2, 16, "HERON001");
    EXPECT_TRUE(waitFor("label of this slot [2]? ")) << seen;
    // The spaces around the label are dropped and the one inside is kept: the file below has
    // "Right 2".
    type("  Right 2 \r");
    EXPECT_TRUE(waitFor("3 slots written to ")) << seen;

    int wait = 0;
    for (int i = 0; i < 1000 && ::waitpid(child, &wait, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    ::waitpid(child, &wait, WNOHANG);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << seen;
    // The slots stand in the order in which they were learned, ports 3, 1, 2, not sorted by port.
    EXPECT_EQ(testsupport::fileText(slots), "# The slots of a quorvex-update-cli station: a USB port, then its label.\n"
                               "1-4.3 Left\n1-4.1 1\n1-4.2 Right 2\n");
}
