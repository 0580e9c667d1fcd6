#include "cli/ProbePage.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/ProbeSelection.h"
#include "link/HException.h"
#include "update/FirmwarePackages.h"
#include "update/ModelCatalogue.h"

#include <ostream>
#include <string>
#include <vector>

namespace cli {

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

PageOrStatus openPage(const Options& options, Console& console)
{
    Choice choice = chooseProbe(options, console);
    if (!choice.device)
        return {std::nullopt, choice.status};
    const FirmwareCatalogueEntry* entry = modelEntryFor(*choice.device);
    // With a package, a probe of another model the program knows is not the package's.
    if (!entry && options.package && catalogueEntryFor(*choice.device)) {
        console.err << "quorvex-update-cli: " << shownText(*options.package) << ": "
                    << refusalText(PackageRefusal::OtherModel) << '\n';
        return {std::nullopt, exitPackageOtherModel};
    }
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

} // namespace cli
