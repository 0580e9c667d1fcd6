/*
 * Picks the one probe that can be updated from those attached, words the outcome for the user, and
 * holds that probe's link for a session. The constructor reads the loader's report once, and
 * installedVersion() and install() work from that reading. install() lends the session's own
 * record and link to a FirmwareInstallation, then drops the link if an HException comes back.
 */
#include "update/ProbeSession.h"

#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"

std::vector<DeviceRecord> attachedProbes()
{
    return selectDevices(listAttachedUsbDevices(quorvexVendorId), quorvexVendorId, -1);
}

ProbeChoice chooseProbe(const std::vector<DeviceRecord>& probes)
{
    ProbeChoice choice;
    if (probes.empty())
        return choice;
    if (probes.size() > 1) {
        choice.situation = ProbeSituation::SeveralProbes;
        return choice;
    }
    choice.device = probes.front();
    choice.entry = modelEntryFor(choice.device);
    // A null row is what marks the model as unsupported; the device stays filled in either way, so
    // test entry before using it.
    choice.situation = choice.entry ? ProbeSituation::Ready : ProbeSituation::Unsupported;
    return choice;
}

const char* statusPhrase(ProbeSituation situation)
{
    switch (situation) {
    case ProbeSituation::NoProbe:
        return "No devices connected, attach the Quorvex you wish to configure.";
    case ProbeSituation::Ready:
        return "Device ready.";
    case ProbeSituation::SeveralProbes:
        return "Multiple devices connected, attach only one Quorvex.";
    case ProbeSituation::Unsupported:
        return "The attached Quorvex is not supported by Quorvex Update.";
    }
    return "";
}

bool firmwareMissing(const LoaderInfo& info)
{
    // Both conditions must hold: an imagePresent of 2 counts as missing even when the magic is
    // right.
    return !(info.imagePresent == 1 && info.installedHeader.magic == imageMagic);
}

bool carriedImageSound(const FirmwareCatalogueEntry& entry) { return imageIsValid(entry.image, entry.imageLength); }

std::string carriedVersion(const FirmwareCatalogueEntry& entry)
{
    return carriedImageSound(entry) ? versionDescription(decodeImageHeader(entry.image)) : "Invalid Firmware Image";
}

// The row is kept by pointer and must outlive the session. If reading the loader information
// throws, the already opened link_ is destroyed with the other members.
ProbeSession::ProbeSession(const DeviceRecord& device, const FirmwareCatalogueEntry& entry)
    : device_(device), entry_(&entry), link_(openProbeLink(device))
{
    loaderGetInfo(*link_, info_);
    // The leading :: is needed because the member of the same name hides the free function.
    firmwareMissing_ = ::firmwareMissing(info_);
}

std::string ProbeSession::installedVersion() const
{
    return firmwareMissing_ ? "Not Installed" : versionDescription(info_.installedHeader);
}

void ProbeSession::install(InstallProgress progress, ConnectStop stop)
{
    FirmwareInstallation installation(*entry_, std::move(progress), std::move(stop));
    try {
        installation.run(device_, link_, firmwareMissing_);
    } catch (const HException&) {
        link_.reset();
        throw;
    }
}
