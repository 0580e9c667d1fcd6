// install --all and watch over the virtual world on real time: the installations run on threads
// of their own while the test plugs probes in, pulls them out and interrupts.

#include "SharedText.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cli;
using concurrencytest::SharedText;
using namespace std::chrono_literals;

namespace {

// The lookup result is dereferenced unchecked, so productId must belong to a model that has a
// catalogue row. The record leaves its text fields after the serial number empty.
const FirmwareCatalogueEntry& entry(std::uint16_t productId, const std::string& serial)
{
    return *catalogueEntryFor(DeviceRecord{quorvexVendorId, productId, serial, "", "", ""});
}

// The version texts of a model: what a virtual probe runs before, and what it is given.
std::string before(std::uint16_t productId)
{
    // The image from olderImage() is a temporary that lasts until the end of the full expression,
    // so its header has become text before the bytes go.
    return versionDescription(decodeImageHeader(sim::olderImage(entry(productId, "04020017")).data()));
}
std::string after(std::uint16_t productId) { return versionDescription(decodeImageHeader(entry(productId, "04020017").image)); }

// Computed once during static initialization, before any test body runs. Product 3 is the Tallis
// and product 5 the Plover in the lines expected below.
const std::string tallisBefore = before(3);
const std::string tallisAfter = after(3);
const std::string ploverBefore = before(5);
const std::string ploverAfter = after(5);

// A final newline adds no empty last line, and empty text gives no lines at all. Callers therefore
// check for emptiness or a line count before they use back().
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first line that starts with `head`, or empty.
std::string lineStarting(const std::vector<std::string>& lines, const std::string& head)
{
    auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(head); });
    return found == lines.end() ? std::string() : *found;
}

// Returns lines.size() when nothing matches, so a missing line compares as later than every line
// that is there.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& head)
{
    auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(head); });
    return found - lines.begin();
}

// The search resumes one character after the last match, so overlapping matches would count as
// well. `part` must not be empty.
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each test gets its own virtual world, with that world's services in force and the command's
// output and errors caught in SharedText. A test thread can then wait for a line while the command
// is still writing on others.
class FleetCommands : public ::testing::Test {
protected:
    // Runs after the command has returned and before the fixture's members are destroyed, so
    // handles and requests are counted once the jobs should have let go of them.
    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u) << "a job left a handle open";
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // A probe running firmware one version older than the carried one (or the carried one);
    // the models that hand over are back on the bus 100 ms later.
    sim::VirtualDevice& attach(std::uint16_t productId, const std::string& serial, bool current = false)
    {
        // The delay is set for every model, but it matters just for those that leave the bus. A
        // test that needs another delay or path behaviour builds its own ProbeConfig instead.
        sim::ProbeConfig config = sim::modelProbe(productId, serial, true);
        if (!current)
            config.installedImage = sim::olderImage(entry(productId, serial));
        config.reenumerationDelayMs = 100;
        return world.attachProbe(config);
    }

    // A parse error fails the test without stopping it; the options are still returned and the
    // command still runs.
    Options parsed(const std::vector<std::string>& arguments)
    {
        ParsedArguments parsed = parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        return parsed.options;
    }

    int run(const std::vector<std::string>& arguments) { return runCommand(parsed(arguments), console); }
    // Calls watchProbes() directly, not through runCommand(), so that the short periods in
    // `settings` apply. It blocks until the watch ends, which is why the tests plug and interrupt
    // from a second thread.
    int watch(const std::vector<std::string>& arguments) { return watchProbes(parsed(arguments), console, settings); }

    // Looks at the probe with `serial` while the jobs may be using it.
    template <typename Look>
    auto look(const std::string& serial, Look lookAt)
    {
        // Held until lookAt has returned, so no job changes the probe during the look. Results
        // come back by value and stay usable after the lock is released.
        const sim::WorldGuard guard(world.lock());
        for (sim::VirtualDevice* device : world.presentDevices())
            if (device->probe() && device->probe()->config().serial == serial)
                return lookAt(*device->probe());
        ADD_FAILURE() << "no probe " << serial;
        // A value has to be returned even when the serial number is not found. The failure is
        // already recorded, and an unattached probe gives lookAt something to work on.
        sim::VirtualProbe none(sim::ProbeConfig{});
        return lookAt(none);
    }

    // Picks the catalogue row from the probe's own product and serial number, then compares the
    // full image length at the row's load address. A partly written image therefore does not
    // count.
    bool holdsCarriedImage(const std::string& serial)
    {
        return look(serial, [](sim::VirtualProbe& probe) {
            const FirmwareCatalogueEntry& row = entry(probe.config().productId, probe.config().serial);
            return probe.holdsImage(row.loadAddress, {row.image, row.imageLength});
        });
    }

    // The loader requests the probe has received, in order, as a copy. An empty list is how the
    // tests show that no job ever spoke to a probe.
    std::vector<std::uint8_t> requestTags(const std::string& serial)
    {
        return look(serial, [](sim::VirtualProbe& probe) { return probe.requestTags(); });
    }

    // Ends a watch that did not get where the test wanted it, so the test fails rather than hangs.
    static void stopWatching() { std::raise(SIGINT); }

    // Polls every 5 ms for up to 30 s, for conditions that no output line announces. The condition
    // is called repeatedly and must be cheap and free of side effects.
    static bool eventually(const std::function<bool()>& condition)
    {
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            if (condition())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        // One last look after the deadline, in case the condition came true during the final
        // sleep.
        return condition();
    }

    // Members are initialized in the order declared: services needs world, and console needs the
    // three streams. Destruction runs the other way, so the services are withdrawn before the
    // world goes.
    sim::VirtualWorld world{sim::WorldOptions{.realTime = true}};
    platform::ScopedServices services{world.services()};
    SharedText out;
    SharedText err;
    // Empty, so a question put to the user would meet end of input. The install tests pass --yes.
    std::istringstream in;
    Console console{out.stream(), err.stream(), in, false};
    // A listing every 20 ms keeps the tests short, and makes a handover of 100 ms long enough for
    // several listings to miss the probe.
    WatchSettings settings{.listingPeriodMs = 20, .settleMs = 0, .tickMs = 10};
};

} // namespace

// Four probes are installed in one run: one with a slow handover, one with an injected fault and
// two ordinary ones. The order of the result lines shows whether they ran side by side.
TEST_F(FleetCommands, InstallAllFlashesEveryProbeAtOnceAndAFaultInOneFailsOnlyThatOne)
{
    // Listed first, and in its handover for a good while: the others must not wait for it.
    sim::ProbeConfig heron = sim::modelProbe(16, "H1", true);
    heron.installedImage = sim::olderImage(entry(16, "H1"));
    // Fifteen times the delay that attach() gives, so the Tallis and the Plover can finish well
    // before this probe is back.
    heron.reenumerationDelayMs = 1500;
    world.attachProbe(heron);
    sim::VirtualDevice& wren = attach(4, "04020017");
    wren.probe()->faults().inject(sim::Fault::WrongTag, 1, loaderTagWriteMemory);
    attach(3, "T1");
    attach(5, "P1");

    // One failed probe decides the exit status, though the other three succeed.
    EXPECT_EQ(run({"install", "--all", "--yes"}), exitInstallFailed);

    const std::vector<std::string> lines = linesOf(out.text());
    // Four result lines and the summary. The assertion also makes lines.back() valid below.
    ASSERT_EQ(lines.size(), 5u) << out.text();
    // The expected start stops before the duration, which varies from run to run. The end of the
    // line is checked separately.
    const std::string heronLine = lineStarting(lines, "H1  Quorvex Heron  " + before(16) + " -> " + after(16) + "  ");
    const std::string wrenLine = lineStarting(lines, "04020017  Quorvex Wren  " + before(4) + " -> " + after(4) + "  ");
    const std::string tallisLine = lineStarting(lines, "T1  Quorvex Tallis  " + tallisBefore + " -> " + tallisAfter + "  ");
    const std::string ploverLine = lineStarting(lines, "P1  Quorvex Plover  " + ploverBefore + " -> " + ploverAfter + "  ");
    EXPECT_TRUE(heronLine.ends_with(" s  done")) << heronLine;
    EXPECT_TRUE(wrenLine.ends_with(" s  Download failed : memory write failed, unexpected tag returned")) << wrenLine;
    EXPECT_TRUE(tallisLine.ends_with(" s  done")) << tallisLine;
    EXPECT_TRUE(ploverLine.ends_with(" s  done")) << ploverLine;
    // Lines appear as installations finish. Run one by one, H1 would come first, as it was
    // attached first.
    EXPECT_LT(indexOf(lines, "T1  "), indexOf(lines, "H1  ")) << "the probes were installed one after another";
    EXPECT_LT(indexOf(lines, "P1  "), indexOf(lines, "H1  ")) << "the probes were installed one after another";
    EXPECT_EQ(lines.back(), "4 probes: 3 done, 1 failed, 0 skipped");
    EXPECT_EQ(err.text(), "");

    EXPECT_TRUE(holdsCarriedImage("H1"));
    EXPECT_TRUE(holdsCarriedImage("T1"));
    EXPECT_TRUE(holdsCarriedImage("P1"));
    // The fault hit a memory write, so the carried image never got onto this probe completely.
    EXPECT_FALSE(holdsCarriedImage("04020017"));
}

// Two probes of the same model are attached and --path picks the second, so neither product nor
// order can explain the choice.
TEST_F(FleetCommands, InstallAllAsJsonLinesAppendedToTheLogForTheProbeAtAPath)
{
    attach(3, "T1");
    sim::VirtualDevice& chosen = attach(3, "T2");
    // The process id keeps test processes that run at the same time from sharing a log file.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("qv-fleet-log-" + std::to_string(::getpid()) + ".jsonl");
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // command opens the log.
    std::ofstream(log) << "an earlier line\n";

    EXPECT_EQ(run({"install", "--all", "--yes", "--json", "--log", log.string(), "--path", chosen.devicePath()}),
              exitSuccess);

    const std::vector<std::string> lines = linesOf(out.text());
    std::vector<std::string> events;
    std::vector<std::string> phases;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("{\"event\": \"");
        ASSERT_EQ(at, 0u) << line;
        // The opening {"event": " is 11 characters long, so the name starts at index 11. For
        // "done" the closing quote is at 15, and 15 - 11 gives its length of 4.
        events.push_back(line.substr(11, line.find('"', 11) - 11));
        if (events.back() != "summary") {
            EXPECT_NE(line.find("\"serial\": \"T2\""), std::string::npos) << line;
        }
        // The searched key, with its opening quote, is 10 characters long. A null phase has no
        // such quote and is not found. The done event names a phase too, but only phase events are
        // collected.
        if (const std::size_t phase = line.find("\"phase\": \""); events.back() == "phase" && phase != std::string::npos)
            phases.push_back(line.substr(phase + 10, line.find('"', phase + 10) - phase - 10));
    }
    // One job runs, so the order of events is fixed: arrival, six phases, done, and the summary
    // last.
    EXPECT_EQ(events,
              (std::vector<std::string>{"arrival", "phase", "phase", "phase", "phase", "phase", "phase", "done", "summary"}));
    EXPECT_EQ(phases, (std::vector<std::string>{"open", "connect", "erase", "write", "verify", "disconnect"}));
    const std::string done = lineStarting(lines, "{\"event\": \"done\"");
    // The comparison stops at the seconds key because the duration varies; the check that follows
    // picks the line up again at its end.
    EXPECT_NE(done.find("\"phase\": \"disconnect\", \"versionBefore\": \"" + tallisBefore + "\", \"versionAfter\": \"" +
                        tallisAfter + "\", \"bytes\": 113256, \"seconds\": "),
              std::string::npos)
        << done;
    EXPECT_TRUE(done.ends_with(", \"message\": null}")) << done;
    EXPECT_EQ(lines.back(), "{\"event\": \"summary\", \"serial\": null, \"model\": null, \"path\": null, \"phase\": null, "
                            "\"versionBefore\": null, \"versionAfter\": null, \"bytes\": null, \"seconds\": null, "
                            "\"message\": null, \"probes\": 1, \"done\": 1, \"failed\": 0, \"skipped\": 0}");

    std::stringstream logged;
    logged << std::ifstream(log).rdbuf();
    std::filesystem::remove(log);
    // Comparing the whole file shows both that the earlier line was kept and that the log received
    // exactly what was printed.
    EXPECT_EQ(logged.str(), "an earlier line\n" + out.text());
    EXPECT_TRUE(requestTags("T1").empty()) << "the probe at another path was touched";
    EXPECT_TRUE(holdsCarriedImage("T2"));
}

// Each job's JSON tells the phases its installation went through, as it named them: the reopen
// of a probe that hands over to its loader, and no disconnect after a verify that failed.
TEST_F(FleetCommands, InstallAllAsJsonTellsEachPhaseTheInstallationEntered)
{
    attach(16, "H1");
    sim::VirtualDevice& wren = attach(4, "04020017");
    // The writes go through and the checksum request is what goes wrong, so this job gets as far
    // as verify and fails there.
    wren.probe()->faults().inject(sim::Fault::CorruptChecksum, 1, loaderTagCheckMemory);

    EXPECT_EQ(run({"install", "--all", "--yes", "--json"}), exitInstallFailed);

    // Two jobs write at once and their lines may interleave in any order. Only the order within
    // one serial number is fixed, so the events are grouped before comparing.
    std::map<std::string, std::vector<std::string>> phases; // by serial number: the phase of each event
    for (const std::string& line : linesOf(out.text())) {
        const std::size_t serial = line.find("\"serial\": \"");
        const std::size_t phase = line.find("\"phase\": \"");
        // Drops events whose serial number or phase is null, such as the summary.
        if (serial == std::string::npos || phase == std::string::npos)
            continue;
        const std::string event = line.substr(11, line.find('"', 11) - 11);
        // Each entry joins event and phase, as in "phase open" or "failed verify". That tells the
        // closing event from the phase event that names the same phase.
        phases[line.substr(serial + 11, line.find('"', serial + 11) - serial - 11)].push_back(
            event + ' ' + line.substr(phase + 10, line.find('"', phase + 10) - phase - 10));
    }
    EXPECT_EQ(phases["H1"], (std::vector<std::string>{"phase open", "phase connect", "phase reopen", "phase erase",
                                                      "phase write", "phase verify", "phase disconnect",
                                                      "done disconnect"}));
    EXPECT_EQ(phases["04020017"],
              (std::vector<std::string>{"phase open", "phase connect", "phase reopen", "phase erase", "phase write",
                                        "phase verify", "failed verify"}));
}

TEST_F(FleetCommands, WatchFlashesEachProbePluggedInSkipsACurrentOneAndFinishesOnInterrupt)
{
    // Plays the user while watch() blocks the test's own thread. Each step waits for the output of
    // the one before, so the order of events does not depend on timing.
    std::thread line([&] {
        attach(5, "P1");
        if (!out.waitFor("P1  Quorvex Plover  " + ploverBefore + " -> " + ploverAfter + "  "))
            return stopWatching();
        // Attached with the carried image already in place, so the job has nothing to install.
        attach(3, "T2", true);
        if (!out.waitFor("T2  Quorvex Tallis  " + tallisAfter + "  skipped, already current"))
            return stopWatching();
        // A slow cable, so that it is still being written when the interrupts come.
        attach(3, "T3").setWire({40'000, 1ms});
        // An erase request proves that the installation of T3 has begun, so the interrupt finds it
        // running and not merely plugged in.
        if (!eventually([&] { return std::ranges::count(requestTags("T3"), loaderTagEraseMemory) > 0; }))
            return stopWatching();
        std::raise(SIGINT);
        // No stopWatching() from this point on: the watch has already been interrupted and ends by
        // itself once T3 is finished.
        if (!err.waitFor("Interrupted: no new installation starts"))
            return;
        // The second interrupt must list what is still running, and must not cut it off.
        std::raise(SIGINT);
        if (!err.waitFor("Still running:\n  T3  Quorvex Tallis  "))
            return;
        // Plugged in while T3 still keeps the watch alive, which gives the watch its chance to
        // take on P4 wrongly.
        attach(5, "P4");
    });
    const int status = watch({"watch"});
    line.join();

    EXPECT_EQ(status, exitSuccess);
    const std::vector<std::string> lines = linesOf(out.text());
    EXPECT_NE(lineStarting(lines, "P1  Quorvex Plover  plugged in at "), "") << out.text();
    EXPECT_TRUE(lineStarting(lines, "T3  Quorvex Tallis  " + tallisBefore + " -> " + tallisAfter).ends_with("  done"))
        << out.text();
    ASSERT_FALSE(lines.empty());
    // P1 and T3 are done and T2 is skipped. P4 is not counted, since no job was made for it.
    EXPECT_EQ(lines.back(), "3 probes: 2 done, 0 failed, 1 skipped");
    EXPECT_NE(err.text().find(" left"), std::string::npos) << err.text();

    EXPECT_TRUE(holdsCarriedImage("P1"));
    EXPECT_TRUE(holdsCarriedImage("T3")) << "the running installation was cut off";
    // Its loader checksums the image's range, which is the carried image: nothing is erased.
    EXPECT_EQ(requestTags("T2"), (std::vector<std::uint8_t>{loaderTagGetInfo, loaderTagConnect, loaderTagCheckMemory,
                                                          loaderTagDisconnect}))
        << "a current probe was written";
    EXPECT_TRUE(requestTags("P4").empty()) << "an installation started after the interrupt";
}

// The probe leaves the bus twice for a handover and once because it is pulled out. Only the last
// may lead to a new job.
TEST_F(FleetCommands, WatchTakesAHandoverAsTheSameJobAndAProbePluggedInAgainAsANewOne)
{
    sim::VirtualDevice& heron = attach(16, "H1");
    std::thread line([&] {
        if (!out.waitFor("H1  Quorvex Heron  " + before(16) + " -> " + after(16)))
            return stopWatching();
        // Pulled out only after the first result line, so the absence cannot be taken for that
        // job's handover.
        heron.unplug();
        // Out long enough for a listing to miss it.
        const std::uint32_t listings = world.bindCalls();
        if (!eventually([&] { return world.bindCalls() >= listings + 2; }))
            return stopWatching();
        heron.plugIn();
        if (!out.waitFor("2 probes: "))
            stopWatching();
    });
    // The second time round the probe already holds the carried image, so without --force it would
    // be skipped as current. --count 2 ends the watch after both jobs without an interrupt.
    const int status = watch({"watch", "--force", "--count", "2"});
    line.join();

    EXPECT_EQ(status, exitSuccess) << out.text();
    // During each handover the probe is gone for 100 ms, about five listing periods, yet it is
    // announced just twice.
    EXPECT_EQ(countOf(out.text(), "H1  Quorvex Heron  plugged in at "), 2u) << out.text();
    const std::vector<std::string> lines = linesOf(out.text());
    EXPECT_TRUE(lineStarting(lines, "H1  Quorvex Heron  " + after(16) + " -> " + after(16)).ends_with("  done"))
        << out.text();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2 probes: 2 done, 0 failed, 0 skipped");
    // One disconnect for each completed installation confirms from the probe's side that there
    // were two.
    EXPECT_EQ(std::ranges::count(requestTags("H1"), loaderTagDisconnect), 2);
}

// Without a serial number, the probe that leaves the bus for its loader and comes back at the
// same place is the one its job is installing, not a probe plugged in for a second job.
TEST_F(FleetCommands, WatchTakesTheHandoverOfAProbeWithoutSerialNumberAsTheSameJob)
{
    sim::ProbeConfig heron = sim::modelProbe(16, "", true);
    heron.installedImage = sim::olderImage(entry(16, ""));
    heron.reenumerationDelayMs = 100;
    // The probe comes back at its old path. With no serial number, that place is what ties it to
    // its job.
    heron.newPathAfterReenumeration = false;
    world.attachProbe(heron);
    std::thread line([&] {
        if (out.waitFor("(no serial number)  Quorvex Heron  " + before(16) + " -> " + after(16))) {
            // Listings enough to take on a probe that came.
            const std::uint32_t listings = world.bindCalls();
            // The result is ignored because the watch is stopped either way. Five more listings
            // give a wrongly made second job time to announce itself.
            eventually([&] { return world.bindCalls() >= listings + 5; });
        }
        stopWatching();
    });
    const int status = watch({"watch"});
    line.join();

    EXPECT_EQ(status, exitSuccess) << out.text();
    EXPECT_EQ(countOf(out.text(), "plugged in at "), 1u) << out.text();
    ASSERT_FALSE(out.text().empty());
    EXPECT_EQ(linesOf(out.text()).back(), "1 probe: 1 done, 0 failed, 0 skipped");
    EXPECT_EQ(std::ranges::count(requestTags(""), loaderTagDisconnect), 1);
}

// Once nobody reads its output (`watch | head -1`), watch takes on no further probe: it ends as
// on an interrupt, when the installations it runs have ended.
TEST_F(FleetCommands, WatchWhoseOutputIsGoneTakesOnNoFurtherProbe)
{
    attach(5, "P1");
    const std::string result = "P1  Quorvex Plover  " + ploverBefore + " -> " + ploverAfter;
    // Set before the watch starts. The write that completes this text still succeeds, and each
    // write after it fails.
    out.breakAfter(result);
    std::mutex mutex;
    std::condition_variable endedOrTimedOut;
    bool ended = false;
    std::thread line([&] {
        if (!out.waitFor(result))
            return stopWatching();
        attach(3, "T2");
        std::unique_lock<std::mutex> guard(mutex);
        // The predicate is tested before waiting, so a watch that ended earlier is not missed.
        // After 3 s without an end the watch is interrupted, so that the test cannot hang.
        if (!endedOrTimedOut.wait_for(guard, 3s, [&] { return ended; }))
            stopWatching();
    });
    const int status = watch({"watch"});
    {
        const std::lock_guard<std::mutex> guard(mutex);
        // Changed under the mutex, so the notification cannot fall between the other thread's look
        // at the flag and its wait.
        ended = true;
    }
    endedOrTimedOut.notify_all();
    // The thread uses this test's local variables by reference, so it must have ended before they
    // go out of scope.
    line.join();

    EXPECT_EQ(status, exitSuccess);
    EXPECT_TRUE(holdsCarriedImage("P1"));
    EXPECT_TRUE(requestTags("T2").empty()) << "a probe was taken on with nobody told of it";
}

TEST_F(FleetCommands, WatchSeesAPlugInByItsNotificationWithoutWaitingForAListing)
{
    world.setDeviceEvents(true);
    // Listings so far apart that only the notification can bring the probe in time.
    settings.listingPeriodMs = 600000;
    settings.eventBackstopMs = 600000;
    std::thread line([&] {
        // The first listing is made, and found nothing, before the probe comes.
        if (!eventually([&] { return world.bindCalls() >= 1; }))
            return stopWatching();
        // Attached after the first listing, which therefore cannot be what finds the probe.
        attach(5, "P1");
        if (!out.waitFor("1 probe: "))
            stopWatching();
    });
    // --once lets the watch end by itself after this one installation.
    const int status = watch({"watch", "--once"});
    line.join();

    EXPECT_EQ(status, exitSuccess);
    EXPECT_TRUE(linesOf(out.text()).back() == "1 probe: 1 done, 0 failed, 0 skipped") << out.text();
    EXPECT_TRUE(holdsCarriedImage("P1"));
}
