#include "cli/FleetCommands.h"

#include "cli/DeviceText.h"
#include "cli/EventLog.h"
#include "cli/FleetReport.h"
#include "cli/Interrupts.h"
#include "cli/station/LearnSlots.h"
#include "cli/station/Station.h"
#include "cli/ProbeSelection.h"
#include "cli/ServiceNotices.h"
#include "platform/Platform.h"
#include "update/FirmwarePackages.h"
#include "update/Fleet.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

// Ctrl+C: no new installation, the running ones finish; once more: what still runs.
class InterruptHandling {
public:
    InterruptHandling(Fleet& fleet, FleetReport& report) : fleet_(fleet), report_(report) {}

    // Acts on what came since the last call; true once interrupted.
    bool stopping()
    {
        const bool installing = fleet_.running() > 0;
        if (installing != installing_) {
            installing_ = installing;
            catcher_.setInstalling(installing);
        }
        // The system ends the program within seconds: what runs is recorded now, as it may not end.
        if (const int ending = catcher_.systemEndingCount(); ending != seenEnding_) {
            seenEnding_ = ending;
            if (installing)
                report_.cutShort(fleet_.status());
        }
        const int count = catcher_.count();
        if (count == seen_)
            return seen_ > 0;
        const std::size_t running = fleet_.running();
        if (seen_ == 0 && running > 0)
            report_.notice("Interrupted: no new installation starts; " +
                           (running == 1 ? std::string("the one running finishes")
                                         : "the " + std::to_string(running) + " running finish") +
                           " first, since a probe cut off mid-write is left without firmware. Ctrl+C again shows " +
                           (running == 1 ? "it." : "them."));
        if (count >= 2 && running > 0)
            report_.stillRunning(fleet_.status());
        seen_ = count;
        return true;
    }

private:
    InterruptCatcher catcher_;
    Fleet& fleet_;
    FleetReport& report_;
    int seen_ = 0;
    int seenEnding_ = 0;
    bool installing_ = false;
};

// Why the command cannot start: to the journal an error.
void startError(Console& console, const std::string& text)
{
    const std::string line = "quorvex-update-cli: " + text;
    console.err << (console.errJournal ? journalLines(line, Priority::Error) : line) << '\n';
}

// Where the events go besides the output: the --log file, appended to.
struct LogFile {
    std::unique_ptr<EventLog> log;
    bool failed = false;
};

LogFile openLog(const Options& options, Console& console)
{
    LogFile opened;
    if (!options.log)
        return opened;
    std::string error;
    opened.log = EventLog::open(*options.log, error);
    if (!opened.log) {
        startError(console, error);
        opened.failed = true;
    }
    return opened;
}

// Takes the events that came, waiting at most `waitMs` for the first; tells the arrivals which
// jobs ended.
void takeEvents(Fleet& fleet, FleetReport& report, std::uint32_t waitMs, ProbeArrivals* arrivals,
                Station* station = nullptr)
{
    for (std::optional<FleetEvent> event = fleet.nextEvent(waitMs); event; event = fleet.nextEvent(0)) {
        // A station reports a unit once its record is on the disk.
        if (station && event->kind != FleetEventKind::Phase)
            station->unitEnded(*event, report);
        else
            report.event(*event);
        if (arrivals && event->kind != FleetEventKind::Phase)
            arrivals->jobEnded(event->device, platform::clock().tickCount(), event->kind == FleetEventKind::Done);
    }
    const std::vector<FleetJobStatus> running = fleet.status();
    if (station)
        station->poll(report, running);
    report.progress(running);
}

bool confirmedAll(const std::vector<DeviceRecord>& probes, Console& console)
{
    console.err << "Install the carried firmware into " << probes.size() << (probes.size() == 1 ? " probe" : " probes")
                << " (";
    for (std::size_t i = 0; i < probes.size(); ++i)
        console.err << (i ? ", " : "") << modelEntryFor(probes[i])->modelName << ' ' << shownText(probes[i].serialNumber);
    console.err << ")? [y/N] ";
    return answeredYes(console);
}

// When watch lists the bus again: as soon as a device notification comes and at least every
// backstop period (a notification may be lost), or, where the system gives none, every listing
// period. Subscribed before the first listing, so nothing plugged in after it goes unseen.
class BusChanges {
public:
    explicit BusChanges(const WatchSettings& settings)
        : events_(platform::deviceEvents().subscribe()),
          period_(events_ ? settings.eventBackstopMs : settings.listingPeriodMs)
    {
    }

    // Waits at most `timeoutMs`; true when it is time to list.
    bool wait(std::uint32_t timeoutMs)
    {
        platform::Clock& clock = platform::clock();
        if (first_ || clock.tickCount() - last_ >= period_)
            return listNow(clock);
        const std::uint32_t ms = std::min(timeoutMs, period_ - (clock.tickCount() - last_));
        if (events_) {
            if (events_->wait(ms)) {
                events_->drain();
                return listNow(clock);
            }
        } else {
            clock.sleep(ms);
        }
        if (clock.tickCount() - last_ >= period_)
            return listNow(clock);
        return false;
    }

private:
    bool listNow(platform::Clock& clock)
    {
        first_ = false;
        last_ = clock.tickCount();
        return true;
    }

    std::unique_ptr<platform::DeviceEventStream> events_;
    std::uint32_t period_;
    std::uint32_t last_ = 0;
    bool first_ = true;
};

// A failure into any probe first; then probes that came, none of them supported, as with a single
// probe; then a log or a unit's record that could not be written.
int fleetStatus(const FleetReport& report, const LogFile& log, const Options& options, const Station* station = nullptr)
{
    const FleetTally& tally = report.tally();
    if (tally.failed != 0)
        return exitInstallFailed;
    // With a package, the probes of other models are those it does not fit.
    if (tally.probes != 0 && tally.unsupported == tally.probes)
        return options.package ? exitPackageOtherModel : exitUnsupported;
    if ((log.log && log.log->failed()) || (station && station->recordFailed()))
        return exitLogFailed;
    return exitSuccess;
}

} // namespace

int installAll(const Options& options, Console& console)
{
    LogFile log = openLog(options, console);
    if (log.failed)
        return exitUsage;
    std::vector<DeviceRecord> supported;
    std::vector<DeviceRecord> unsupported;
    for (const DeviceRecord& probe : probesAtPaths(options.paths))
        (modelEntryFor(probe) ? supported : unsupported).push_back(probe);
    if (supported.empty() && !unsupported.empty() && options.package) {
        console.err << "quorvex-update-cli: " << shownText(*options.package) << ": "
                    << refusalText(PackageRefusal::OtherModel) << '\n';
        return exitPackageOtherModel;
    }
    if (supported.empty()) {
        console.err << statusPhrase(unsupported.empty() ? ProbeSituation::NoProbe : ProbeSituation::Unsupported)
                    << '\n';
        return unsupported.empty() ? exitNoProbe : exitUnsupported;
    }
    if (!options.yes && !confirmedAll(supported, console)) {
        console.err << "Nothing installed.\n";
        return exitNotConfirmed;
    }

    FleetReport report(console, options.json, log.log.get(), false);
    Fleet fleet;
    InterruptHandling interrupts(fleet, report);
    for (const DeviceRecord& probe : unsupported)
        report.arrival(probe, usbPathOf(probe), {});
    for (const DeviceRecord& probe : supported) {
        report.arrival(probe, usbPathOf(probe), std::string(modelEntryFor(probe)->modelName));
        fleet.start(probe, FleetJobOptions{.skipCurrent = !options.force, .allowOlder = options.allowOlder});
    }
    while (fleet.running() > 0) {
        takeEvents(fleet, report, WatchSettings{}.tickMs, nullptr);
        interrupts.stopping();
    }
    takeEvents(fleet, report, 0, nullptr);
    report.summary();
    return fleetStatus(report, log, options);
}

int watchProbes(const Options& options, Console& console, const WatchSettings& settings)
{
    if (options.station.learnSlots)
        return learnSlots(options, console, settings);
    LogFile log = openLog(options, console);
    if (log.failed)
        return exitUsage;
    std::string stationError;
    std::unique_ptr<Station> station = Station::open(options, console, stationError);
    if (!station && !stationError.empty()) {
        startError(console, stationError);
        return exitUsage;
    }
    FleetReport report(station ? station->reportConsole() : console, options.json, log.log.get(), true);
    report.setSlots(station.get());
    ProbeArrivals arrivals(settings.settleMs, usbPathOf);
    BusChanges changes(settings);
    Fleet fleet;
    InterruptHandling interrupts(fleet, report);
    const FleetJobOptions jobOptions{.skipCurrent = !options.force, .allowOlder = options.allowOlder};
    std::uint32_t taken = 0;
    bool listNow = changes.wait(0);
    ServiceNotices service;
    // A station counts its units' records; otherwise the probes count.
    auto tellStatus = [&] {
        if (station)
            service.status(station->totals().done, station->totals().failed, fleet.running());
        else
            service.status(report.tally().done, report.tally().failed, fleet.running());
    };
    service.ready();
    for (;;) {
        const bool full = options.count && taken >= *options.count;
        // Output nobody reads any more (the reader of a pipe gone) stops it as an interrupt does.
        const bool stopping = interrupts.stopping() || !console.out;
        service.alive();
        tellStatus();
        if (stopping)
            service.stopping();
        // A job's last event may still be queued, and a unit waits for its program: the station
        // ends once every unit it took on is recorded.
        if ((stopping || full) && fleet.running() == 0 && (!station || station->unitsOpen() == 0))
            break;
        if (listNow && !stopping && !full) {
            // The time the listing answered at, not the time it was asked: settling is judged
            // against what the bus showed.
            const std::vector<DeviceRecord> listing = probesAtPaths(options.paths);
            for (const DeviceRecord& probe : arrivals.update(listing, platform::clock().tickCount())) {
                if (options.count && taken >= *options.count)
                    break;
                // Where it is plugged in, asked once for everything that tells the unit by its port.
                const std::string port = usbPathOf(probe);
                if (station && !station->admits(probe, port, report))
                    continue;
                // Back after a failed attempt: the same probe, not one more of the count.
                if (!report.retries(probe, port))
                    ++taken;
                const FirmwareCatalogueEntry* entry = modelEntryFor(probe);
                report.arrival(probe, port, entry ? std::string(entry->modelName) : std::string());
                if (!entry)
                    continue;
                arrivals.jobStarted(probe);
                const std::size_t job = fleet.start(probe, jobOptions);
                if (station)
                    station->jobStarted(job, probe, port);
            }
        }
        takeEvents(fleet, report, 0, &arrivals, station.get());
        if (stopping || full) {
            takeEvents(fleet, report, settings.tickMs, &arrivals, station.get());
            listNow = false;
        } else {
            listNow = changes.wait(settings.tickMs);
        }
    }
    takeEvents(fleet, report, 0, &arrivals, station.get());
    tellStatus();
    service.stopping();
    report.summary();
    if (station)
        station->finish();
    return fleetStatus(report, log, options, station.get());
}

} // namespace cli
