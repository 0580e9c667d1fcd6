/*
 * Builds simulated probes from command-line options and plants faults in them. For each requested
 * probe, setUpVirtualProbes finds the model, settles a serial number, attaches a device configured
 * by probeConfig, and passes the matching faults to arm, which translates their text into
 * simulator calls. Errors travel back as text, the empty string meaning success. The first error
 * ends the work, and probes attached before it stay in the world.
 */
#include "cli/VirtualProbes.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/AsciiText.h"
#include "link/DeviceRecord.h"
#include "link/Discovery.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"

#include <algorithm>
#include <optional>
#include <set>

namespace cli {
namespace {

using VirtualModel = sim::SampleProbe;

// Only the wanted name is lower-cased, so names in sim::sampleProbes must be lower case to be
// found: "Wren" matches "wren". The pointer refers to the table's own entry.
const VirtualModel* modelNamed(const std::string& name)
{
    const std::string wanted = toLowerAscii(name);
    for (const VirtualModel& model : sim::sampleProbes)
        if (wanted == model.name)
            return &model;
    return nullptr;
}

// The catalogue is searched by product and serial number together, so the same model can get a
// catalogued image or fall back to the plain configuration, depending on its serial.
sim::ProbeConfig probeConfig(const VirtualModel& model, const std::string& serial)
{
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = model.productId;
    record.serialNumber = serial;
    const FirmwareCatalogueEntry* row = catalogueEntryFor(record);
    if (!row) {
        // A serial number outside the catalogued range: an older probe the updater does not know.
        sim::ProbeConfig config;
        config.productId = model.productId;
        config.serial = serial;
        config.applicationPresent = true;
        return config;
    }
    sim::ProbeConfig config = sim::modelProbe(model.productId, serial, true);
    config.installedImage = sim::olderImage(*row);
    return config;
}

// An unknown name gives nullopt rather than a default tag, which lets arm report the text the user
// typed.
std::optional<std::uint8_t> requestTagNamed(const std::string& name)
{
    if (name == "connect")
        return loaderTagConnect;
    if (name == "disconnect")
        return loaderTagDisconnect;
    if (name == "erase")
        return loaderTagEraseMemory;
    if (name == "write")
        return loaderTagWriteMemory;
    if (name == "verify")
        return loaderTagCheckMemory;
    if (name == "info")
        return loaderTagGetInfo;
    return std::nullopt;
}

// Arms one fault in one probe; an error text when the fault makes no sense.
std::string arm(const FaultOption& fault, sim::VirtualDevice& device)
{
    sim::VirtualProbe& probe = *device.probe();
    const std::string& kind = fault.kind;
    if (kind == "no-reply" || kind == "wrong-tag" || kind == "status-zero") {
        // Without an argument these three faults hit the write request.
        const std::string request = fault.argument.value_or("write");
        std::optional<std::uint8_t> tag = requestTagNamed(request);
        if (!tag)
            return "unknown request " + request + " for --fault " + kind;
        // Checked before anything is injected, so a refused combination leaves the probe's faults
        // untouched.
        if (kind == "status-zero" && (*tag == loaderTagCheckMemory || *tag == loaderTagGetInfo))
            return "the " + request + " answer has no status byte";
        const sim::Fault which = kind == "no-reply"    ? sim::Fault::NoReply
                                 : kind == "wrong-tag" ? sim::Fault::WrongTag
                                                       : sim::Fault::StatusZero;
        probe.faults().inject(which, 1, *tag);
        return {};
    }
    if (kind == "unplug") {
        std::uint32_t answers = 10;
        if (fault.argument) {
            const std::string& text = *fault.argument;
            // The order matters: std::stoul throws on text without digits, so it runs only after
            // the digit test. Six characters cap the count at 999999, which fits 32 bits; "0" and
            // "000" are refused.
            if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                std::stoul(text) == 0)
                return "--fault unplug wants a count of answers from 1 on";
            answers = static_cast<std::uint32_t>(std::stoul(text));
        }
        probe.unplugAfter(answers);
        return {};
    }
    // The kinds from here on take no argument. This test precedes the name lookup, so an unknown
    // kind with a value gets this message instead of "unknown fault".
    if (fault.argument)
        return "--fault " + kind + " takes no value";
    if (kind == "corrupt-checksum")
        probe.faults().inject(sim::Fault::CorruptChecksum, 1);
    else if (kind == "busy")
        probe.faults().inject(sim::Fault::Busy, sim::always, loaderTagConnect);
    else if (kind == "in-use")
        device.refuseOpen(sim::Pipe::In, platform::OpenFailure::Busy);
    else
        return "unknown fault " + kind;
    return {};
}

} // namespace

std::string virtualModelNames()
{
    return sim::sampleProbeNames();
}

std::string setUpVirtualProbes(sim::VirtualWorld& world, const std::vector<VirtualProbeOption>& probes,
                               const std::vector<FaultOption>& faults)
{
    // The listing looks at no more interfaces than that: the others would be dropped unseen.
    if (probes.size() > maxInterfaceIndices)
        return "at most " + std::to_string(maxInterfaceIndices) + " virtual probes, not " + std::to_string(probes.size());
    std::set<std::string> serials;
    for (const VirtualProbeOption& wanted : probes) {
        const VirtualModel* model = modelNamed(wanted.model);
        if (!model)
            return "unknown virtual model " + wanted.model + " (" + virtualModelNames() + ")";
        // An explicit serial is used as given. A model's default steps on through sim::nextSerial
        // until it differs from those of the probes before it, so two probes of one model without
        // serials get different numbers.
        std::string serial = wanted.serial.value_or(model->serial);
        if (!wanted.serial)
            while (serials.contains(serial))
                serial = sim::nextSerial(serial);
        serials.insert(serial);
        sim::VirtualDevice& device = world.attachProbe(probeConfig(*model, serial));
        for (const FaultOption& fault : faults)
            if (!fault.serial || *fault.serial == serial)
                if (std::string error = arm(fault, device); !error.empty())
                    return error;
    }
    // This has to wait until the loop has collected every serial; inside it, a fault for a later
    // probe would look misdirected.
    for (const FaultOption& fault : faults)
        if (fault.serial && !serials.contains(*fault.serial))
            return "no virtual probe with serial number " + *fault.serial + " for --fault " + fault.kind;
    return {};
}

} // namespace cli
