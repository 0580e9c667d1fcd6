#include "cli/CheckCommand.h"

#include "cli/DeviceText.h"
#include "cli/ProbePage.h"
#include "cli/JsonText.h"
#include "firmware/ImageHeader.h"

#include <ostream>
#include <string>

namespace cli {
namespace {

std::string versionText(const FirmwareVersion& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

} // namespace

int checkVersion(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    const ProbeSession& page = *opened.page;
    const FirmwareCatalogueEntry& entry = page.entry();

    FirmwareVersion wanted;
    if (options.minVersion) {
        wanted = *options.minVersion;
    } else if (carriedImageSound(entry)) {
        const ImageHeader carried = decodeImageHeader(entry.image);
        wanted = {carried.versionMajor, carried.versionMinor};
    } else {
        // Nothing to compare with: the window would not install such an image either.
        console.err << carriedVersion(entry) << '\n';
        return exitInstallFailed;
    }

    std::optional<FirmwareVersion> installed;
    if (!page.firmwareMissing())
        installed = FirmwareVersion{page.loaderInfo().installedHeader.versionMajor,
                                    page.loaderInfo().installedHeader.versionMinor};
    const bool recentEnough = installed && *installed >= wanted;
    const std::string serial =
        page.device().serialNumber.empty() ? "(no serial number)" : shownText(page.device().serialNumber);

    if (options.json) {
        console.out << "{\"model\": " << jsonString(entry.modelName)
                    << ", \"serialNumber\": " << jsonString(page.device().serialNumber)
                    << ", \"installed\": " << (installed ? jsonString(versionText(*installed)) : "null")
                    << ", \"installedText\": " << (installed ? jsonString(page.installedVersion()) : "null")
                    << ", \"minimum\": " << jsonString(versionText(wanted))
                    << ", \"recentEnough\": " << (recentEnough ? "true" : "false") << "}\n";
    } else if (!installed) {
        console.out << entry.modelName << ' ' << serial << " has no firmware installed; " << versionText(wanted)
                    << " or later is wanted.\n";
    } else {
        console.out << entry.modelName << ' ' << serial << " runs " << shownText(page.installedVersion()) << ": "
                    << (recentEnough ? "at least " : "older than ") << versionText(wanted) << ".\n";
    }
    return recentEnough ? exitSuccess : exitTooOld;
}

} // namespace cli
