/*
 * Turns the two access-path flags and the product number into one concrete link; libusb is tested
 * first, so it wins when both flags are set.
 */
#include "link/ProbeLinkFactory.h"

#include "link/ConnectDataLinkWithPseudoZLP.h"
#include "link/ProbeModels.h"
#include "link/UsbQuorvexLibusbDataLink.h"
#include "link/UsbQuorvexWinDataLink.h"
#include "link/UsbQuorvexWinUsbDataLink.h"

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
