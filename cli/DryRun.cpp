#include "cli/DryRun.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/ProbePage.h"
#include "cli/JsonText.h"
#include "cli/ProbeSelection.h"
#include "link/HException.h"
#include "update/ModelCatalogue.h"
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
};

Plan planFor(const ProbeSession& page, bool force)
{
    Plan plan;
    plan.device = page.device();
    plan.model = page.entry().modelName;
    plan.before = page.installedVersion();
    plan.after = carriedVersion(page.entry());
    if (!carriedImageSound(page.entry()))
        plan.message = plan.after;
    else if (!force && !page.firmwareMissing() && headerIsCarried(page.loaderInfo().installedHeader, page.entry()))
        plan.action = "skip";
    else
        plan.action = "install";
    return plan;
}

Plan planFor(const DeviceRecord& device, bool force)
{
    const FirmwareCatalogueEntry* entry = modelEntryFor(device);
    if (!entry) {
        Plan plan;
        plan.device = device;
        plan.message = statusPhrase(ProbeSituation::Unsupported);
        return plan;
    }
    try {
        return planFor(ProbeSession(device, *entry), force);
    } catch (const HException& error) {
        Plan plan;
        plan.device = device;
        plan.model = entry->modelName;
        plan.after = carriedVersion(*entry);
        plan.message = error.message();
        plan.status = exitProbeUnreadable;
        return plan;
    }
}

std::string plainLine(const Plan& plan)
{
    std::string line = (plan.device.serialNumber.empty() ? std::string("(no serial number)")
                                                         : shownText(plan.device.serialNumber)) +
                       "  " + (plan.model.empty() ? std::string("not supported") : plan.model) + "  ";
    if (!plan.before.empty())
        line += shownText(plan.before) + " -> " + plan.after + "  ";
    if (std::string(plan.action) == "install")
        return line + "would install";
    if (std::string(plan.action) == "skip")
        return line + "would skip";
    return line + "nothing to do: " + plan.message;
}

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
        const std::vector<DeviceRecord> probes = probesAtPaths(options.paths);
        if (probes.empty()) {
            console.err << statusPhrase(ProbeSituation::NoProbe) << '\n' << doctorHint << '\n';
            return exitNoProbe;
        }
        for (const DeviceRecord& probe : probes)
            plans.push_back(planFor(probe, options.force));
    } else {
        PageOrStatus opened = openPage(options, console);
        if (!opened.page)
            return opened.status;
        plans.push_back(planFor(*opened.page, options.force));
    }

    int status = exitSuccess;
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
    for (const Plan& plan : plans)
        if (plan.status != exitSuccess)
            status = plan.status;
    return status;
}

} // namespace cli
