#include "cli/InfoCommand.h"

#include "cli/DeviceText.h"
#include "cli/JsonText.h"
#include "cli/ProbePage.h"
#include "update/ProbeSession.h"

#include <ostream>
#include <string>

namespace cli {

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

} // namespace cli
