#pragma once

#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "loader/LoaderProtocol.h"
#include "update/FirmwareInstallation.h"
#include "update/ProbeVerification.h"

#include <memory>
#include <string>
#include <vector>

// The attached probes of the family, in listing order.
std::vector<DeviceRecord> attachedProbes();

// What the attached probes leave a front end to do: nothing but tell the user, or show the one
// probe it can update.
enum class ProbeSituation {
    NoProbe,
    Ready,        // exactly one probe, of a supported model
    SeveralProbes,
    Unsupported,  // exactly one probe, of a model the catalogue does not know
};

struct ProbeChoice {
    ProbeSituation situation = ProbeSituation::NoProbe;
    DeviceRecord device;                          // the one probe, when there is one
    const FirmwareCatalogueEntry* entry = nullptr; // its row, when it is Ready
};

ProbeChoice chooseProbe(const std::vector<DeviceRecord>& probes);

// What the status line says in each situation.
const char* statusPhrase(ProbeSituation situation);

// Whether the loader holds no installed application image it can hand over to.
bool firmwareMissing(const LoaderInfo& info);

// Whether the row's carried image can be installed, and its version text ("Invalid Firmware
// Image" when it cannot).
bool carriedImageSound(const FirmwareCatalogueEntry& entry);
std::string carriedVersion(const FirmwareCatalogueEntry& entry);

// One probe as a device page knows it: its link, what its loader reported when the link was
// opened, and the installation of its row's carried image.
class ProbeSession {
public:
    // Opens the probe's link and reads its loader information; raises HException, with no link
    // left open, when that fails.
    ProbeSession(const DeviceRecord& device, const FirmwareCatalogueEntry& entry);

    const DeviceRecord& device() const { return device_; }
    const FirmwareCatalogueEntry& entry() const { return *entry_; }
    const LoaderInfo& loaderInfo() const { return info_; }
    bool firmwareMissing() const { return firmwareMissing_; }
    // The installed image's version text, "Not Installed" when firmware is missing.
    std::string installedVersion() const;

    bool hasLink() const { return link_ != nullptr; }
    void closeLink() { link_.reset(); }

    // Installs the carried image over the session's link; raises the failing step's HException.
    // A failure drops the link: it may be dead (the probe pulled out and back in between), so
    // the next installation opens a fresh one. `stop` may give up the connect (ConnectStopped).
    void install(InstallProgress progress, ConnectStop stop = {});
    // The same, unless the loader's checksum of the image's range is the carried image's
    // already: false then, with nothing erased (see installUnlessCurrent).
    bool installUnlessCurrent(InstallProgress progress, ConnectStop stop = {});
    // Compares the installed image with the carried one through the loader, without erasing or
    // writing; the probe's application hands over to its loader for it and is started again at
    // the disconnect. A failure drops the link as install() does.
    ImageComparison verify();

private:
    DeviceRecord device_;
    const FirmwareCatalogueEntry* entry_;
    std::unique_ptr<HDataLink> link_;
    LoaderInfo info_;
    bool firmwareMissing_ = true;
};
