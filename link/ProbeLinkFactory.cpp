#include "link/ProbeLinkFactory.h"

#include "link/ConnectDataLinkWithPseudoZLP.h"
#include "link/HException.h"
#include "link/ProbeModels.h"
#include "link/UsbQuorvexLibusbDataLink.h"
#include "link/UsbQuorvexWinDataLink.h"
#include "link/UsbQuorvexWinUsbDataLink.h"
#include "link/UsbdFtd2xxDataLink.h"

namespace {

bool behindBridge(const DeviceRecord& record)
{
    const ProbeModel* model = probeModelFor(record.productId);
    return model && model->ftdiBridge;
}

} // namespace

std::unique_ptr<HDataLink> openDeviceLink(const DeviceRecord& record)
{
    if (behindBridge(record))
        return std::make_unique<UsbdFtd2xxDataLink>(record, -1);
    return std::make_unique<UsbQuorvexWinDataLink>(record);
}

std::unique_ptr<UsbQuorvexDataLink> createProbeLink(const DeviceRecord& record, bool useLibusb, bool useWinUsb)
{
    if (useLibusb)
        return std::make_unique<UsbQuorvexLibusbDataLink>(record);
    if (useWinUsb)
        return std::make_unique<UsbQuorvexWinUsbDataLink>(record);
    // An unknown product number gives a null model and takes the unwrapped link below.
    if (const ProbeModel* model = probeModelFor(record.productId); model && model->pseudoZlp)
        return std::make_unique<ConnectDataLinkWithPseudoZLP>(std::make_unique<UsbQuorvexWinDataLink>(record));
    return std::make_unique<UsbQuorvexWinDataLink>(record);
}

std::unique_ptr<HDataLink> openProbeLinkFor(const DeviceRecord& record, ProbeAccess access)
{
    if (access == ProbeAccess::Window)
        return openDeviceLink(record);
    if (behindBridge(record)) {
        if (access != ProbeAccess::Native)
            throw HException("cannot open device driver: a probe behind an FTDI bridge is reached through its maker's driver only");
        return openDeviceLink(record);
    }
    return createProbeLink(record, access == ProbeAccess::Libusb, access == ProbeAccess::WinUsb);
}
