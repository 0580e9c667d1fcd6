#include "cli/DoctorCommand.h"

#include "cli/DeviceText.h"
#include "link/HException.h"
#include "link/ProbeModels.h"
#include "platform/AccessEvidence.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeSession.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

// One finding: what is wrong, what shows it, what to do; and whether it keeps a probe from being
// reached, or is only worth knowing (what the program sees to by itself).
struct Finding {
    std::string what;
    std::string evidence;
    std::string toDo;
    bool blocks = true;
};

// Builds the name that opens each finding. A minimal record is enough for the catalogue lookup; an
// unknown product 7 with serial number A1 becomes "Quorvex product 7 A1". Empty parts are left out
// along with their separators.
std::string deviceName(std::uint16_t productId, const std::string& serial, const std::string& place)
{
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = productId;
    record.serialNumber = serial;
    const FirmwareCatalogueEntry* entry = modelEntryFor(record);
    std::string name = entry ? std::string(entry->modelName) : "Quorvex product " + std::to_string(productId);
    if (!serial.empty())
        name += ' ' + shownText(serial);
    if (!place.empty())
        name += " at " + shownText(place);
    return name;
}

void nodeFindings(const std::string& name, const platform::NodeEvidence& node, std::vector<Finding>& findings)
{
    if (!node.exists) {
        findings.push_back({name + ": its device node is missing",
                            "udev names " + (node.node.empty() ? std::string("no node") : shownText(node.node)) +
                                ", which does not exist",
                            "Unplug the probe and plug it in again; if it stays missing, check that usbfs is mounted "
                            "at /dev/bus/usb."});
    } else if (!node.userMayOpen) {
        std::string evidence = shownText(node.node) + " is " + shownText(node.modeText) + ", which this user may not open";
        std::string toDo;
        if (!node.ruleInstalled) {
            evidence += "; the udev rule 70-quorvex.rules is not installed";
            toDo = "Install the package's udev rule (70-quorvex.rules into /etc/udev/rules.d), then run 'sudo udevadm "
                   "control --reload' and 'sudo udevadm trigger', or plug the probe in again.";
        } else if (!node.uaccessTagged) {
            evidence += "; the rule " + shownText(node.ruleFile) + " is installed but udev has not applied it to this device";
            toDo = "Run 'sudo udevadm trigger', or plug the probe in again.";
        } else {
            evidence += "; udev tagged it for uaccess";
            toDo = "Log in at the machine's own seat (uaccess gives the node to the active local session only), or "
                   "add a rule that gives your group access.";
        }
        if (!node.aclGivesUser)
            evidence += "; the node has no ACL, so uaccess gave this seat none";
        else if (!*node.aclGivesUser)
            evidence += "; its ACL does not name this user: this session is not the seat's active one";
        findings.push_back({name + ": you may not open its device node", evidence, toDo});
    }
    if (!node.interfaceDriver.empty() && node.interfaceDriver != "usbfs")
        findings.push_back({name + ": a kernel driver holds its interface 0",
                            "interface 0 is bound to the kernel driver " + shownText(node.interfaceDriver),
                            "Nothing: it is detached when the probe is opened. If that fails, unload it ('sudo modprobe "
                            "-r " + shownText(node.interfaceDriver) + "').",
                            false});
    if (!node.holders.empty()) {
        std::string holders;
        for (const std::string& holder : node.holders)
            holders += (holders.empty() ? "" : ", ") + shownText(holder);
        findings.push_back({name + ": another process holds the probe", "open on " + shownText(node.node) + ": " + holders,
                            "Close that program (a debugger or another updater) and try again."});
    }
}

// Judges a device by its driver under Windows. Each kind other than the maker's own driver yields
// one finding, and the advice names the --access value that works with the driver already there,
// where one exists.
void bindingFindings(const std::string& name, const platform::DriverBinding& binding, std::vector<Finding>& findings)
{
    using Kind = platform::DriverBinding::Kind;
    const std::string service = binding.service.empty() ? std::string("none") : shownText(binding.service);
    switch (binding.kind) {
    // The expected driver, so there is nothing to report.
    case Kind::Maker:
        break;
    case Kind::WinUsb:
        findings.push_back({name + ": it is bound to WinUSB, the system's generic USB driver",
                            "the device's service is " + service,
                            "Run the command with --access winusb, or bind the maker's driver again."});
        break;
    case Kind::LibusbFilter:
        findings.push_back({name + ": the libusb filter driver sits on it", "its upper filters name ZT libusb0",
                            "Run the command with --access libusb."});
        break;
    case Kind::None:
        findings.push_back({name + ": no driver is bound to it", "the device has no service",
                            "Install the maker's driver, or bind WinUSB to it and run the command with --access winusb."});
        break;
    case Kind::Other:
        findings.push_back({name + ": it is bound to a driver this program does not use", "the device's service is " + service,
                            "Bind the maker's driver or WinUSB (then run the command with --access winusb)."});
        break;
    }
}

} // namespace

int diagnoseAccess(const Options& options, Console& console)
{
    const std::vector<platform::DeviceAccessEvidence> devices = platform::accessEvidence().examine(quorvexVendorId);
    const std::vector<DeviceRecord> probes = attachedProbes();
    std::vector<Finding> findings;

    if (devices.empty() && probes.empty()) {
        char vendor[7];
        std::snprintf(vendor, sizeof vendor, "0x%04X", static_cast<unsigned>(quorvexVendorId));
        findings.push_back({"No Quorvex probe is on the bus",
                            std::string("the system lists no USB device of vendor ") + vendor,
                            "Plug the probe in, or try another cable or port; a probe whose lights stay dark gets no "
                            "power."});
    }
    for (const platform::DeviceAccessEvidence& device : devices) {
        const std::string name = deviceName(device.productId, device.serialNumber, device.place);
        if (device.node)
            nodeFindings(name, *device.node, findings);
        if (device.binding)
            bindingFindings(name, *device.binding, findings);
    }
    // What the loader says, of every probe that opens.
    for (const DeviceRecord& probe : probes) {
        const FirmwareCatalogueEntry* entry = modelEntryFor(probe);
        if (!entry)
            continue;
        const std::string name = deviceName(probe.productId, probe.serialNumber, {});
        try {
            ProbeSession page(probe, *entry);
            if (page.firmwareMissing())
                findings.push_back({name + ": it is in its loader with no firmware",
                                    "its loader reports no installed image",
                                    "Install the carried firmware: 'quorvex-update-cli install'."});
        } catch (const HException& error) {
            if (error.message() == "device already in use")
                findings.push_back({name + ": it is busy: another program has it open",
                                    "opening it says \"" + error.message() + "\"",
                                    "Close that program (a debugger, another updater, a window of this one) and try "
                                    "again."});
            else
                findings.push_back({name + ": it does not open", "opening it says \"" + error.message() + "\"",
                                    "See the findings above, if any; else unplug it and plug it in again."});
        }
    }

    std::ostream& out = console.out;
    for (const Finding& finding : findings)
        out << finding.what << ".\n  Evidence: " << finding.evidence << ".\n  To do: " << finding.toDo << '\n';
    // The status says what the words say: only what keeps a probe from being reached fails.
    if (std::none_of(findings.begin(), findings.end(), [](const Finding& finding) { return finding.blocks; })) {
        out << "Nothing stands in the way: every probe on the bus opens and holds firmware.\n";
        return exitSuccess;
    }
    // Something keeps a probe from being reached: a capture of the attempt is what to send.
    out << captureHint(options) << '\n';
    return devices.empty() && probes.empty() ? exitNoProbe : exitProbeUnreadable;
}

bool aboutReachingTheProbe(const std::string& message)
{
    return message.starts_with("cannot ") || message.starts_with("Cannot ") || message == "device already in use";
}

std::string captureHint(const Options& options)
{
    if (options.capture)
        return "What was said on the wire is in " + shownText(*options.capture) + ": send it with your report.";
    return "To send us what was said on the wire, run the command again with --capture session.pcapng and send "
           "that file.";
}

} // namespace cli
