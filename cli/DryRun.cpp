#include "cli/DryRun.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/ProbePage.h"
#include "cli/JsonText.h"
#include "cli/ProbeSelection.h"
#include "cli/station/SlotsFile.h"
#include "link/HException.h"
#include "update/FirmwarePackages.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"
#include "update/ProbeVerification.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

struct Plan {
    DeviceRecord device;
    std::string model; // empty: not supported
    std::string before;
    std::string after;
    const char* action = "none"; // "install", "skip" or "none"
    std::string message;         // why nothing would be done
    int status = exitSuccess;
    bool unsupported = false;
    bool leftAlone = false;      // at a port --slots-only leaves alone: the run would not count it
};

Plan planFor(const ProbeSession& page, bool force, bool allowOlder, bool fleet)
{
    Plan plan;
    plan.device = page.device();
    plan.model = page.entry().modelName;
    plan.before = page.installedVersion();
    plan.after = carriedVersion(page.entry());
    if (!carriedImageSound(page.entry())) {
        // The installation would fail on it, as the window's disabled Install button says.
        plan.message = plan.after;
        plan.status = exitInstallFailed;
    } else if (olderThanInstalled(page.loaderInfo(), page.entry(), allowOlder) != PackageRefusal::None) {
        // As the real run: install --all and watch skip such a probe, install refuses it.
        plan.action = fleet ? "skip" : "none";
        plan.message = "holds newer firmware (--allow-older installs it)";
        plan.status = fleet ? exitSuccess : exitOlderFirmware;
    } else if (!force && !page.firmwareMissing() && headerIsCarried(page.loaderInfo().installedHeader, page.entry())) {
        plan.action = "skip";
    } else {
        plan.action = "install";
    }
    return plan;
}

Plan planFor(const DeviceRecord& device, bool force, bool allowOlder)
{
    const FirmwareCatalogueEntry* entry = modelEntryFor(device);
    if (!entry) {
        Plan plan;
        plan.device = device;
        plan.message = statusPhrase(ProbeSituation::Unsupported);
        plan.unsupported = true;
        return plan;
    }
    try {
        return planFor(ProbeSession(device, *entry), force, allowOlder, true);
    } catch (const HException& error) {
        Plan plan;
        plan.device = device;
        plan.model = entry->modelName;
        plan.after = carriedVersion(*entry);
        plan.message = error.message();
        // The probe's job would fail on it.
        plan.status = exitInstallFailed;
        return plan;
    }
}

// Not opened at all: watch --slots-only takes no probe at a port the slots file does not name.
Plan leftAlone(const DeviceRecord& device)
{
    Plan plan;
    plan.device = device;
    if (const FirmwareCatalogueEntry* entry = modelEntryFor(device))
        plan.model = entry->modelName;
    else
        plan.unsupported = true;
    plan.message = "plugged in at " + shownText(usbPathOf(device)) +
                   ", a port the slots file does not name: left alone (--slots-only)";
    plan.leftAlone = true;
    return plan;
}

// The status the run itself would end with: a failure into any probe first, then probes taken,
// none of them supported; none taken at all is as no probe.
int fleetStatus(const std::vector<Plan>& plans, bool package)
{
    std::size_t taken = 0;
    std::size_t unsupported = 0;
    for (const Plan& plan : plans) {
        if (plan.status != exitSuccess)
            return plan.status;
        if (!plan.leftAlone) {
            ++taken;
            unsupported += plan.unsupported;
        }
    }
    if (taken == 0)
        return exitNoProbe;
    // With a package, the probes it does not fit are of other models.
    if (unsupported == taken)
        return package ? exitPackageOtherModel : exitUnsupported;
    return exitSuccess;
}

std::string plainLine(const Plan& plan)
{
    if (plan.leftAlone)
        return (plan.device.serialNumber.empty() ? std::string("(no serial number)") : shownText(plan.device.serialNumber)) +
               "  " + plan.message;
    std::string line = (plan.device.serialNumber.empty() ? std::string("(no serial number)")
                                                         : shownText(plan.device.serialNumber)) +
                       "  " + (plan.model.empty() ? std::string("not supported") : plan.model) + "  ";
    if (!plan.before.empty())
        line += shownText(plan.before) + " -> " + plan.after + "  ";
    if (std::string(plan.action) == "install")
        return line + "would install";
    if (std::string(plan.action) == "skip")
        return line + "would skip" + (plan.message.empty() ? "" : ": " + plan.message);
    return line + "nothing to do: " + plan.message;
}

// Serial number and path stay strings even when empty; the other texts become null.
std::string jsonObject(const Plan& plan)
{
    auto textOrNull = [](const std::string& text) { return text.empty() ? std::string("null") : jsonString(text); };
    return "{\"serialNumber\": " + jsonString(plan.device.serialNumber) + ", \"model\": " + textOrNull(plan.model) +
           ", \"devicePath\": " + jsonString(plan.device.devicePath) + ", \"versionBefore\": " + textOrNull(plan.before) +
           ", \"versionAfter\": " + textOrNull(plan.after) + ", \"action\": " + jsonString(plan.action) +
           ", \"message\": " + textOrNull(plan.message) + "}";
}

} // namespace

int planInstallation(const Options& options, Console& console)
{
    std::vector<Plan> plans;
    const bool fleet = options.all || options.command == Command::Watch;
    if (fleet) {
        // The station's slots, as watch reads them before it takes a probe.
        std::optional<SlotsFile> slots;
        if (options.command == Command::Watch && options.station.slots) {
            std::string error;
            slots = readSlotsFile(*options.station.slots, error);
            if (!slots) {
                console.err << "quorvex-update-cli: " << error << '\n';
                return exitUsage;
            }
        }
        const std::vector<DeviceRecord> probes = probesAtPaths(options.paths);
        if (probes.empty()) {
            console.err << statusPhrase(ProbeSituation::NoProbe) << '\n' << doctorHint << '\n';
            return exitNoProbe;
        }
        for (const DeviceRecord& probe : probes)
            plans.push_back(slots && options.station.slotsOnly && !slots->labelAt(usbPathOf(probe))
                                ? leftAlone(probe)
                                : planFor(probe, options.force, options.allowOlder));
    } else {
        PageOrStatus opened = openPage(options, console);
        if (!opened.page)
            return opened.status;
        plans.push_back(planFor(*opened.page, options.force, options.allowOlder, false));
    }

    if (options.json) {
        console.out << '[';
        for (std::size_t i = 0; i < plans.size(); ++i)
            console.out << (i ? ",\n " : "\n ") << jsonObject(plans[i]);
        console.out << "\n]\n";
    } else {
        console.out << "Dry run: nothing is connected to, erased or written.\n";
        for (const Plan& plan : plans)
            console.out << plainLine(plan) << '\n';
    }
    return fleet ? fleetStatus(plans, options.package.has_value()) : plans.front().status;
}

} // namespace cli
