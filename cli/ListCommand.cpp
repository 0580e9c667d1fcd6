#include "cli/ListCommand.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/JsonText.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeSession.h"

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

} // namespace cli
