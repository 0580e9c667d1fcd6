#include "cli/Commands.h"

#include "cli/CheckCommand.h"
#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/DryRun.h"
#include "cli/FailureText.h"
#include "cli/FleetCommands.h"
#include "cli/Interrupts.h"
#include "cli/JsonText.h"
#include "cli/ProbePage.h"
#include "cli/ProbeSelection.h"
#include "cli/ProgressDisplay.h"
#include "cli/VerifyCommand.h"
#include "link/HException.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

std::string modelName(const FirmwareCatalogueEntry* entry)
{
    return entry ? std::string(entry->modelName) : "not supported";
}

} // namespace

Choice chooseProbe(const Options& options, Console& console)
{
    std::vector<DeviceRecord> probes = probesAtPaths(options.paths);
    if (options.serial) {
        std::vector<DeviceRecord> matching;
        for (const DeviceRecord& probe : probes)
            if (probe.serialNumber == *options.serial)
                matching.push_back(probe);
        if (matching.empty()) {
            console.err << "No Quorvex with serial number " << shownText(*options.serial) << " is attached.\n";
            return {std::nullopt, exitNoProbe};
        }
        probes = matching;
    }
    if (probes.empty()) {
        console.err << statusPhrase(ProbeSituation::NoProbe) << '\n' << doctorHint << '\n';
        return {std::nullopt, exitNoProbe};
    }
    if (probes.size() > 1) {
        console.err << statusPhrase(ProbeSituation::SeveralProbes) << '\n' << "Choose one with --serial:";
        for (const DeviceRecord& probe : probes)
            console.err << ' ' << (probe.serialNumber.empty() ? "(no serial number)" : shownText(probe.serialNumber));
        console.err << '\n';
        return {std::nullopt, exitSeveralProbes};
    }
    return {probes.front(), exitSuccess};
}

bool aboutReachingTheProbe(const std::string& message)
{
    return message.starts_with("cannot ") || message.starts_with("Cannot ") || message == "device already in use";
}

PageOrStatus openPage(const Options& options, Console& console)
{
    Choice choice = chooseProbe(options, console);
    if (!choice.device)
        return {std::nullopt, choice.status};
    const FirmwareCatalogueEntry* entry = modelEntryFor(*choice.device);
    if (!entry) {
        console.err << statusPhrase(ProbeSituation::Unsupported) << '\n';
        return {std::nullopt, exitUnsupported};
    }
    try {
        // The HException of opening or reading goes on with the link closed.
        PageOrStatus opened;
        opened.page.emplace(*choice.device, *entry);
        return opened;
    } catch (const HException& error) {
        console.err << error.message() << '\n';
        if (aboutReachingTheProbe(error.message()))
            console.err << doctorHint << '\n';
        return {std::nullopt, exitProbeUnreadable};
    }
}

namespace {

int listProbes(const Options& options, Console& console)
{
    std::vector<DeviceRecord> probes = attachedProbes();
    std::ostream& out = console.out;
    if (options.json) {
        out << '[';
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const DeviceRecord& probe = probes[i];
            const FirmwareCatalogueEntry* entry = modelEntryFor(probe);
            out << (i ? "," : "") << "\n  {\"productId\": " << probe.productId
                << ", \"model\": " << (entry ? jsonString(entry->modelName) : "null")
                << ", \"supported\": " << (entry ? "true" : "false")
                << ", \"serialNumber\": " << jsonString(probe.serialNumber)
                << ", \"devicePath\": " << jsonString(probe.devicePath) << '}';
        }
        out << (probes.empty() ? "]\n" : "\n]\n");
        return exitSuccess;
    }
    if (probes.empty())
        out << statusPhrase(ProbeSituation::NoProbe) << '\n';
    for (const DeviceRecord& probe : probes)
        out << "product " << probe.productId << "  " << modelName(modelEntryFor(probe)) << "  serial "
            << (probe.serialNumber.empty() ? "(none)" : shownText(probe.serialNumber)) << "  "
            << shownText(probe.devicePath) << '\n';
    out << doctorHint << '\n';
    return exitSuccess;
}

int showInfo(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    const ProbeSession& page = *opened.page;
    const FirmwareCatalogueEntry& entry = page.entry();
    const LoaderInfo& info = page.loaderInfo();
    const std::string loaderVersion =
        std::to_string(info.loaderVersionMajor) + "." + std::to_string(info.loaderVersionMinor);
    // The window shows no notes for an unsound image.
    const std::string notes = carriedImageSound(entry) && entry.releaseNotes
                                  ? std::string(entry.releaseNotes, entry.releaseNotesLength)
                                  : std::string();
    std::ostream& out = console.out;
    if (options.json) {
        out << "{\"productId\": " << page.device().productId << ", \"model\": " << jsonString(entry.modelName)
            << ", \"serialNumber\": " << jsonString(page.device().serialNumber)
            << ", \"devicePath\": " << jsonString(page.device().devicePath)
            << ",\n \"loaderVersion\": " << jsonString(loaderVersion)
            << ",\n \"installed\": {\"present\": " << (page.firmwareMissing() ? "false" : "true")
            << ", \"version\": " << (page.firmwareMissing() ? "null" : jsonString(page.installedVersion())) << '}'
            << ",\n \"carried\": {\"valid\": " << (carriedImageSound(entry) ? "true" : "false")
            << ", \"version\": " << (carriedImageSound(entry) ? jsonString(carriedVersion(entry)) : "null") << '}';
        if (options.notes)
            out << ",\n \"releaseNotes\": " << jsonString(notes);
        out << "}\n";
        return exitSuccess;
    }
    out << "Model:              " << entry.modelName << '\n'
        << "Serial number:      " << shownText(page.device().serialNumber) << '\n'
        << "Device path:        " << shownText(page.device().devicePath) << '\n'
        << "Loader version:     " << loaderVersion << '\n'
        << "Installed firmware: " << shownText(page.installedVersion()) << '\n'
        << "Carried firmware:   " << carriedVersion(entry) << '\n';
    if (options.notes)
        out << '\n' << notes << (notes.empty() || notes.back() == '\n' ? "" : "\n");
    return exitSuccess;
}

bool confirmed(const ProbeSession& page, Console& console)
{
    console.err << "Install " << carriedVersion(page.entry()) << " into " << page.entry().modelName << " "
                << shownText(page.device().serialNumber) << " (installed: " << shownText(page.installedVersion())
                << ")? [y/N] ";
    return answeredYes(console);
}

int install(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    ProbeSession& page = *opened.page;
    if (!carriedImageSound(page.entry())) {
        // The window leaves its Install button disabled for such an image.
        console.err << carriedVersion(page.entry()) << '\n';
        return exitInstallFailed;
    }
    if (!options.yes && !confirmed(page, console)) {
        console.err << "Nothing installed.\n";
        return exitNotConfirmed;
    }

    // A probe cut off mid-write is left without firmware: Ctrl+C or SIGTERM waits for the end.
    // Caught before the first line, so whoever sees that line knows it holds.
    InterruptCatcher interrupts;
    auto announce = [&] {
        console.out << "Installing " << carriedVersion(page.entry()) << " into " << page.entry().modelName << ' '
                    << shownText(page.device().serialNumber) << '\n';
        console.out.flush();
    };
    // Without --force the loader first checksums what is there; the line comes once installing begins.
    bool announced = options.force;
    if (announced)
        announce();
    ProgressDisplay display(console.out, console.terminal, console.columns);
    bool interruptTold = false;
    bool installed = true;
    try {
        InstallProgress progress = [&](const InstallEvent& event) {
            if (!announced && event.kind == InstallEvent::Kind::Entered && event.phase == InstallPhase::Erasing) {
                announced = true;
                announce();
            }
            if (interrupts.count() > 0 && !interruptTold) {
                interruptTold = true;
                console.err << "Interrupted: the installation finishes first, since a probe cut off mid-write "
                               "is left without firmware.\n";
                console.err.flush();
            }
            display.report(event);
        };
        // Ctrl+C gives up a connect that has not got through yet: nothing is erased by then.
        ConnectStop stop = [&] { return interrupts.keyboardCount() > 0; };
        if (options.force)
            page.install(progress, stop);
        else
            installed = page.installUnlessCurrent(progress, stop);
    } catch (const ConnectStopped&) {
        // Ctrl+C before the erase: the probe is as it was. A hang-up or SIGTERM lets it finish,
        // as it does once the erase has begun.
        display.finish();
        console.err << "Interrupted while connecting: nothing was erased or written.\n";
        return exitInterrupted;
    } catch (const HException& error) {
        display.finish();
        console.err << failureText(error) << '\n' << captureHint(options) << '\n';
        return exitInstallFailed;
    }
    if (!installed) {
        page.closeLink();
        console.out << page.entry().modelName << ' ' << shownText(page.device().serialNumber)
                    << " holds the carried firmware " << carriedVersion(page.entry())
                    << " already: nothing installed (--force installs anyway).\n";
        console.out.flush();
        return exitSuccess;
    }
    display.finish();
    page.closeLink();
    console.out << "Installed " << carriedVersion(page.entry()) << ".\n";
    // Written while a reader gone away cannot end the program: the probe is done either way.
    console.out.flush();
    return exitSuccess;
}

} // namespace

bool answeredYes(Console& console)
{
    console.err.flush();
    std::string answer;
    if (!std::getline(console.in, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int runCommand(const Options& options, Console& console)
{
    std::optional<ScopedProbeAccess> access;
    if (options.access)
        access.emplace(*options.access);
    switch (options.command) {
    case Command::List:
        return listProbes(options, console);
    case Command::Info:
        return showInfo(options, console);
    case Command::Install:
        if (options.dryRun)
            return planInstallation(options, console);
        return options.all ? installAll(options, console) : install(options, console);
    case Command::Watch:
        return options.dryRun ? planInstallation(options, console) : watchProbes(options, console);
    case Command::Verify:
        return verifyProbes(options, console);
    case Command::Check:
        return checkVersion(options, console);
    case Command::Doctor:
        return diagnoseAccess(options, console);
    case Command::None:
        break;
    }
    console.err << usageText();
    return exitUsage;
}

std::string captureHint(const Options& options)
{
    if (options.capture)
        return "What was said on the wire is in " + shownText(*options.capture) + ": send it with your report.";
    return "To send us what was said on the wire, run the command again with --capture session.pcapng and send "
           "that file.";
}

} // namespace cli
