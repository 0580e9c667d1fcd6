#include "cli/Commands.h"

#include "cli/DeviceText.h"
#include "cli/JsonText.h"
#include "cli/ProgressDisplay.h"
#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "update/FirmwareInstallation.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

const char* const noProbeText = "No devices connected, attach the Quorvex you wish to configure.";
const char* const severalProbesText = "Multiple devices connected, attach only one Quorvex.";
const char* const unsupportedText = "The attached Quorvex is not supported by Quorvex Update.";

std::string modelName(const FirmwareCatalogueEntry* entry)
{
    return entry ? std::string(entry->modelName) : "not supported";
}

bool carriedImageSound(const FirmwareCatalogueEntry& entry) { return imageIsValid(entry.image, entry.imageLength); }

std::string carriedVersion(const FirmwareCatalogueEntry& entry)
{
    return carriedImageSound(entry) ? versionDescription(decodeImageHeader(entry.image)) : "Invalid Firmware Image";
}

// What the device page knows once it has read the probe's loader.
struct ProbePage {
    DeviceRecord device;
    const FirmwareCatalogueEntry* entry = nullptr;
    std::unique_ptr<HDataLink> link;
    LoaderInfo info;
    bool firmwareMissing = true;

    std::string installedVersion() const
    {
        return firmwareMissing ? "Not Installed" : versionDescription(info.installedHeader);
    }
};

// The one probe the command is for, or the exit status that says why there is none.
struct Choice {
    std::optional<DeviceRecord> device;
    int status = exitSuccess;
};

Choice chooseProbe(const Options& options, Console& console)
{
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(quorvexVendorId), quorvexVendorId, -1);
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
        console.err << noProbeText << '\n';
        return {std::nullopt, exitNoProbe};
    }
    if (probes.size() > 1) {
        console.err << severalProbesText << '\n' << "Choose one with --serial:";
        for (const DeviceRecord& probe : probes)
            console.err << ' ' << (probe.serialNumber.empty() ? "(no serial number)" : shownText(probe.serialNumber));
        console.err << '\n';
        return {std::nullopt, exitSeveralProbes};
    }
    return {probes.front(), exitSuccess};
}

// Opens the probe and reads its loader as the window's device page does. The HException of
// opening or reading goes on; the link is closed by then.
ProbePage readProbe(const DeviceRecord& device, const FirmwareCatalogueEntry& entry)
{
    ProbePage page;
    page.device = device;
    page.entry = &entry;
    page.link = openProbeLink(device);
    loaderGetInfo(*page.link, page.info);
    page.firmwareMissing = !(page.info.imagePresent == 1 && page.info.installedHeader.magic == imageMagic);
    return page;
}

// The chosen probe's page, or the exit status that says why there is none.
struct PageOrStatus {
    std::optional<ProbePage> page;
    int status = exitSuccess;
};

PageOrStatus openPage(const Options& options, Console& console)
{
    Choice choice = chooseProbe(options, console);
    if (!choice.device)
        return {std::nullopt, choice.status};
    const FirmwareCatalogueEntry* entry = modelEntryFor(*choice.device);
    if (!entry) {
        console.err << unsupportedText << '\n';
        return {std::nullopt, exitUnsupported};
    }
    try {
        return {readProbe(*choice.device, *entry), exitSuccess};
    } catch (const HException& error) {
        console.err << error.message() << '\n';
        return {std::nullopt, exitProbeUnreadable};
    }
}

int listProbes(const Options& options, Console& console)
{
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(quorvexVendorId), quorvexVendorId, -1);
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
    if (probes.empty()) {
        out << noProbeText << '\n';
        return exitSuccess;
    }
    for (const DeviceRecord& probe : probes)
        out << "product " << probe.productId << "  " << modelName(modelEntryFor(probe)) << "  serial "
            << (probe.serialNumber.empty() ? "(none)" : shownText(probe.serialNumber)) << "  "
            << shownText(probe.devicePath) << '\n';
    return exitSuccess;
}

int showInfo(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    const ProbePage& page = *opened.page;
    const FirmwareCatalogueEntry& entry = *page.entry;
    const std::string loaderVersion =
        std::to_string(page.info.loaderVersionMajor) + "." + std::to_string(page.info.loaderVersionMinor);
    // The window shows no notes for an unsound image.
    const std::string notes = carriedImageSound(entry) && entry.releaseNotes
                                  ? std::string(entry.releaseNotes, entry.releaseNotesLength)
                                  : std::string();
    std::ostream& out = console.out;
    if (options.json) {
        out << "{\"productId\": " << page.device.productId << ", \"model\": " << jsonString(entry.modelName)
            << ", \"serialNumber\": " << jsonString(page.device.serialNumber)
            << ", \"devicePath\": " << jsonString(page.device.devicePath)
            << ",\n \"loaderVersion\": " << jsonString(loaderVersion)
            << ",\n \"installed\": {\"present\": " << (page.firmwareMissing ? "false" : "true")
            << ", \"version\": " << (page.firmwareMissing ? "null" : jsonString(page.installedVersion())) << '}'
            << ",\n \"carried\": {\"valid\": " << (carriedImageSound(entry) ? "true" : "false")
            << ", \"version\": " << (carriedImageSound(entry) ? jsonString(carriedVersion(entry)) : "null") << '}';
        if (options.notes)
            out << ",\n \"releaseNotes\": " << jsonString(notes);
        out << "}\n";
        return exitSuccess;
    }
    out << "Model:              " << entry.modelName << '\n'
        << "Serial number:      " << shownText(page.device.serialNumber) << '\n'
        << "Device path:        " << shownText(page.device.devicePath) << '\n'
        << "Loader version:     " << loaderVersion << '\n'
        << "Installed firmware: " << shownText(page.installedVersion()) << '\n'
        << "Carried firmware:   " << carriedVersion(entry) << '\n';
    if (options.notes)
        out << '\n' << notes << (notes.empty() || notes.back() == '\n' ? "" : "\n");
    return exitSuccess;
}

bool confirmed(const ProbePage& page, Console& console)
{
    console.err << "Install " << carriedVersion(*page.entry) << " into " << page.entry->modelName << " "
                << shownText(page.device.serialNumber) << " (installed: " << shownText(page.installedVersion())
                << ")? [y/N] ";
    console.err.flush();
    std::string answer;
    if (!std::getline(console.in, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int install(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    ProbePage& page = *opened.page;
    if (!carriedImageSound(*page.entry)) {
        // The window leaves its Install button disabled for such an image.
        console.err << "Invalid Firmware Image\n";
        return exitInstallFailed;
    }
    if (!options.yes && !confirmed(page, console)) {
        console.err << "Nothing installed.\n";
        return exitNotConfirmed;
    }

    console.out << "Installing " << carriedVersion(*page.entry) << " into " << page.entry->modelName << ' '
                << shownText(page.device.serialNumber) << '\n';
    console.out.flush();
    ProgressDisplay display(console.out, console.terminal);
    FirmwareInstallation installation(*page.entry, [&display](int step, int steps, const char* taskdesc, const char* units) {
        display.report(step, steps, taskdesc, units);
    });
    try {
        installation.run(page.device, page.link, page.firmwareMissing);
    } catch (const HException& error) {
        display.finish(false);
        page.link.reset();
        console.err << error.message() << '\n';
        return exitInstallFailed;
    }
    display.finish(true);
    page.link.reset();
    console.out << "Installed " << carriedVersion(*page.entry) << ".\n";
    return exitSuccess;
}

} // namespace

int runCommand(const Options& options, Console& console)
{
    switch (options.command) {
    case Command::List:
        return listProbes(options, console);
    case Command::Info:
        return showInfo(options, console);
    case Command::Install:
        return install(options, console);
    case Command::None:
        break;
    }
    console.err << usageText();
    return exitUsage;
}

} // namespace cli
