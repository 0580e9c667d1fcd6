// A station left to run: ten thousand units through watch over eight slots of virtual probes on
// the virtual clock, several at once, with faults at random, a record per unit in the CSV file
// and the log, a program per unit, and the service manager told the counts. Every unit is recorded once with the outcome its fault calls for, the
// counts told are the records', and the program's memory, descriptors and threads stay level
// from the first thousand units to the last.

#include "LiveAllocations.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Trouble { None, RefusedErase, CorruptChecksum, UnplugMidWrite, Busy };

struct Slot {
    sim::VirtualDevice* device = nullptr;
    std::string label;
    bool lateHandOver = false; // a model that leaves the bus for its loader, back late
    bool running = false;
    Trouble trouble = Trouble::None;
};

// The fields of one CSV row as RFC 4180 has them (no line breaks inside a field here).
std::vector<std::string> csvFields(const std::string& row)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"')
            fields.back() += row[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::size_t entriesIn(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Output nobody reads: kept from growing with the run, so that it does not hide a leak.
class Discard final : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// The service manager's end of the notify protocol: the last status line it was told.
class ServiceManager {
public:
    explicit ServiceManager(const std::filesystem::path& path)
    {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Read all along, as the manager does: the socket's queue is short.
        reader_ = std::thread([this] {
            char buffer[512];
            while (!stop_) {
                const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ++notices_;
                const std::string notice(buffer, static_cast<std::size_t>(got));
                if (notice.starts_with("STATUS=")) {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    status_ = notice;
                }
            }
        });
    }
    ~ServiceManager()
    {
        stop_ = true;
        reader_.join();
        if (socket_ >= 0)
            ::close(socket_);
    }
    bool bound() const { return bound_; }
    // The last status once nothing more has come for a while.
    std::string status()
    {
        for (std::uint64_t seen = ~notices_; seen != notices_;) {
            seen = notices_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        return status_;
    }

private:
    int socket_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> notices_{0};
    std::mutex mutex_;
    std::string status_;
    std::thread reader_;
};

} // namespace

TEST(StationSoak, ThousandsOfUnitsEachRecordedOnceWithItsOutcomeAndNothingPilesUp)
{
    // QV_SOAK_UNITS=N runs another count, for a longer look.
    const char* given = std::getenv("QV_SOAK_UNITS");
    const int units = given ? std::atoi(given) : 10000;
    ASSERT_GE(units, 2000);
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("qv-station-soak-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);

    ServiceManager manager(scratch / "notify");
    ASSERT_TRUE(manager.bound());
    ::setenv("NOTIFY_SOCKET", (scratch / "notify").c_str(), 1);

    // Six Plovers, and two Wrens whose hand-over comes back late (three seconds, where a tenth
    // is usual; later than the station's settling time would be a new probe), each in a slot of
    // its own; a probe plugged in again gets a new device number, as from a kernel.
    sim::VirtualWorld world(sim::WorldOptions{.kernelDeviceNumbers = true});
    platform::ScopedServices services(world.services());
    std::vector<Slot> slots(8);
    std::string slotsText;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        slot.lateHandOver = i >= 6;
        sim::ProbeConfig config = slot.lateHandOver ? sim::modelProbe(4, "0402010" + std::to_string(i), true)
                                                    : sim::modelProbe(5, "P000000" + std::to_string(i), true);
        config.reenumerationDelayMs = 3000;
        slot.device = &world.attachProbe(config);
        slot.device->unplug();
        slot.label = "S" + std::to_string(i + 1);
        slotsText += "1-" + std::to_string(i + 1) + " " + slot.label + "\n";
    }
    std::ofstream(scratch / "slots") << slotsText;

    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path log = scratch / "units.jsonl";
    // The program tells the outcome back: its exit status is 0 for a unit done.
    cli::ParsedArguments parsed = cli::parseArguments(
        {"watch", "--force", "--station", "soak", "--slots", (scratch / "slots").string(), "--slots-only", "--csv",
         csv.string(), "--log", log.string(), "--on-done", "/bin/sh", "-c", "test \"$QV_RESULT\" = done", "--"});
    ASSERT_EQ(parsed.error, "");
    Discard discard;
    std::ostream out(&discard);
    std::ostream err(&discard);
    std::istringstream in;
    cli::Console console{out, err, in, false};
    // Each turn of the loop lets half a virtual second pass.
    const cli::WatchSettings settings{.listingPeriodMs = 500, .eventBackstopMs = 500, .tickMs = 500};
    int status = -1;
    std::thread watching([&] { status = cli::watchProbes(parsed.options, console, settings); });

    std::mt19937 random(30);
    auto plugIn = [&](Slot& slot) {
        slot.trouble = Trouble::None;
        if (!slot.lateHandOver && random() % 4 == 0)
            slot.trouble = static_cast<Trouble>(1 + random() % 4);
        {
            const sim::WorldGuard guard(world.lock());
            sim::FaultPlan& faults = slot.device->probe()->faults();
            faults.clear();
            if (slot.trouble == Trouble::RefusedErase)
                faults.inject(sim::Fault::StatusZero, sim::always, loaderTagEraseMemory);
            else if (slot.trouble == Trouble::CorruptChecksum)
                faults.inject(sim::Fault::CorruptChecksum, sim::always);
            else if (slot.trouble == Trouble::Busy)
                faults.inject(sim::Fault::Busy, sim::always, loaderTagConnect);
            else if (slot.trouble == Trouble::UnplugMidWrite)
                slot.device->probe()->unplugAfter(5);
        }
        slot.running = true;
        slot.device->plugIn();
    };

    int issued = 0;
    for (Slot& slot : slots) {
        ++issued;
        plugIn(slot);
    }

    // A probe is plugged in again once the station's settling time after its last unit has
    // passed on the virtual clock: before that it is taken for the same probe coming back.
    struct Replug {
        Slot* slot;
        std::uint32_t notBefore;
    };
    std::vector<Replug> replugs;
    platform::Clock& clock = world.clock();

    // A thread never joined keeps its stack mapped after it ended.
    auto mappings = [] {
        std::ifstream maps("/proc/self/maps");
        std::size_t lines = 0;
        for (std::string line; std::getline(maps, line);)
            ++lines;
        return lines;
    };
    struct Sample {
        std::int64_t blocks;
        std::size_t descriptors;
        std::size_t threads;
        std::size_t mappings;
    };
    std::vector<bool> lastFailed(slots.size());
    std::vector<Sample> samples; // every hundred units
    std::size_t recorded = 0;
    std::size_t done = 0;
    std::size_t failed = 0;
    std::vector<std::string> wrong;
    int csvFile = -1; // opened once the station has made it
    std::string pending;
    bool headerSeen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (recorded < static_cast<std::size_t>(units) && std::chrono::steady_clock::now() < until && wrong.size() < 10) {
        char buffer[65536];
        if (csvFile < 0)
            csvFile = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = csvFile >= 0 ? ::read(csvFile, buffer, sizeof buffer) : -1;
        for (auto replug = replugs.begin(); replug != replugs.end();) {
            if (static_cast<std::int32_t>(clock.tickCount() - replug->notBefore) < 0) {
                ++replug;
                continue;
            }
            plugIn(*replug->slot);
            replug = replugs.erase(replug);
        }
        if (got <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            const std::string row = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (!headerSeen) {
                headerSeen = true;
                continue;
            }
            const std::vector<std::string> fields = csvFields(row);
            const auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return fields.size() == 13 && s.label == fields[1]; });
            if (slot == slots.end() || !slot->running) {
                wrong.push_back("a record of no running unit: " + row);
                continue;
            }
            ++recorded;
            slot->running = false;
            const bool shouldFail = slot->trouble != Trouble::None;
            const std::string result = fields[10];
            if (result != (shouldFail ? "failed" : "done") || fields[12] != (shouldFail ? "exit status 1" : "exit status 0"))
                wrong.push_back("trouble " + std::to_string(static_cast<int>(slot->trouble)) + ": " + row);
            (result == "done" && fields[12] == "exit status 0" ? done : failed) += 1;
            lastFailed[static_cast<std::size_t>(slot - slots.begin())] = result != "done";
            if (recorded % 100 == 0)
                samples.push_back({soak::liveAllocations(), entriesIn("/proc/self/fd"), entriesIn("/proc/self/task"), mappings()});
            slot->device->unplug();
            if (issued < units) {
                ++issued;
                replugs.push_back({&*slot, clock.tickCount() + cli::WatchSettings{}.settleMs + 100});
            }
        }
    }
    if (csvFile >= 0)
        ::close(csvFile);
    std::raise(SIGINT);
    watching.join();
    ::unsetenv("NOTIFY_SOCKET");

    EXPECT_EQ(wrong, std::vector<std::string>{});
    ASSERT_EQ(recorded, static_cast<std::size_t>(units)) << "records seen before the time ran out";
    // The exit status counts probes: each slot's probe by its last unit.
    const bool anyLastFailed = std::find(lastFailed.begin(), lastFailed.end(), true) != lastFailed.end();
    EXPECT_EQ(status, anyLastFailed ? cli::exitInstallFailed : cli::exitSuccess);
    EXPECT_EQ(manager.status(), "STATUS=" + std::to_string(done) + " done, " + std::to_string(failed) + " failed, 0 installing");

    // The log holds the same units, once each.
    const std::string logged = testsupport::fileText(log);
    std::size_t unitLines = 0;
    for (std::size_t at = logged.find("\"event\": \"unit\""); at != std::string::npos; at = logged.find("\"event\": \"unit\"", at + 1))
        ++unitLines;
    EXPECT_EQ(unitLines, recorded);

    // The first thousand units against the last.
    ASSERT_GE(samples.size(), 20u);
    auto most = [](auto first, auto last, auto field) {
        decltype(field(*first)) top = field(*first);
        for (auto at = first; at != last; ++at)
            top = std::max(top, field(*at));
        return top;
    };
    const auto firstEnd = samples.begin() + 10;
    const auto lastBegin = samples.end() - 10;
    const auto blocks = [](const Sample& s) { return s.blocks; };
    const auto descriptors = [](const Sample& s) { return s.descriptors; };
    const auto threads = [](const Sample& s) { return s.threads; };
    RecordProperty("live_blocks_first_thousand", std::to_string(most(samples.begin(), firstEnd, blocks)));
    RecordProperty("live_blocks_last_thousand", std::to_string(most(lastBegin, samples.end(), blocks)));
    EXPECT_LE(most(lastBegin, samples.end(), blocks), most(samples.begin(), firstEnd, blocks) + 200);
    // A sample may fall while some slots' programs have their pipes open: a leak grows with the
    // units, that does not.
    EXPECT_LE(most(lastBegin, samples.end(), descriptors), most(samples.begin(), firstEnd, descriptors) + slots.size());
    // Threads: a job's while its probe installs, at most one a slot, besides the test's, the
    // watch's and the manager's.
    const std::size_t threadsAtMost = std::max(most(samples.begin(), firstEnd, threads), slots.size() + 3);
    EXPECT_LE(most(lastBegin, samples.end(), threads), threadsAtMost);
    const auto maps = [](const Sample& s) { return s.mappings; };
    RecordProperty("mappings_first_thousand", std::to_string(most(samples.begin(), firstEnd, maps)));
    RecordProperty("mappings_last_thousand", std::to_string(most(lastBegin, samples.end(), maps)));
    EXPECT_LE(most(lastBegin, samples.end(), maps), most(samples.begin(), firstEnd, maps) + 100);
    if (!HasFailure())
        std::filesystem::remove_all(scratch);
}
