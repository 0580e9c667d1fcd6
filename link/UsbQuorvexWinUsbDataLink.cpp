/*
 * Talks to a probe through WinUSB, with one pipe call for each transfer. Construction opens the
 * device and scans its pipes for a bulk pipe in each direction; read and write then use the two
 * ids found. A failed open raises, but a failed transfer shows only in the count, which
 * reportedCount adjusts so that it falls short of the length asked.
 */
#include "link/UsbQuorvexWinUsbDataLink.h"

#include "link/HException.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

const char* openMessage(platform::GenericUsbFailure failure)
{
    switch (failure) {
    case platform::GenericUsbFailure::Device:
        return "cannot open WinUSB device";
    case platform::GenericUsbFailure::Library:
        return "cannot load WinUSB library";
    case platform::GenericUsbFailure::MissingEntryPoint:
        return "cannot find WinUSB entry points";
    // Both cases fall to the general message after the switch, so a missing device still gets a
    // text when no failure was named.
    case platform::GenericUsbFailure::Initialise:
    case platform::GenericUsbFailure::None:
        break;
    }
    return "cannot initialise WinUSB interface";
}

// The count to hand back for one pipe call. A failed call never reports the whole length, so
// callers comparing with what they asked see the failure.
std::int32_t reportedCount(const platform::UsbPipeTransfer& transfer, std::int32_t length)
{
    if (length <= 0)
        return 0;
    auto asked = static_cast<std::uint32_t>(length);
    std::uint32_t count = std::min(transfer.count, asked);
    // With 64 asked, a failed call that counted 64 reports 0, a failed call that counted 20
    // reports 20, and a good call that counted 80 reports 64.
    if (!transfer.ok && count == asked)
        count = 0;
    return static_cast<std::int32_t>(count);
}

// A negative length becomes 0 instead of wrapping to a huge unsigned count.
std::uint32_t asLength(std::int32_t length) { return length > 0 ? static_cast<std::uint32_t>(length) : 0; }

} // namespace

void scanWinUsbPipes(WinUsbBinding& binding)
{
    // An unreadable count is taken as no endpoints, which leaves both pipe ids as they were.
    const std::uint8_t endpoints = binding.device->endpointCount().value_or(0);
    for (std::uint8_t index = 0; index < endpoints; ++index) {
        std::optional<platform::UsbPipeInformation> pipe = binding.device->queryPipe(index);
        if (!pipe)
            return;
        if (pipe->type == platform::UsbPipeType::Interrupt)
            continue;
        if (pipe->type != platform::UsbPipeType::Bulk)
            return;
        // Bit 7 of the id gives the direction. Zero means not yet taken, so both ids must be 0 on
        // entry. Pipes 0x81, 0x02, 0x82 give IN 0x81 and OUT 0x02, and the third ends the scan.
        std::uint8_t& taken = (pipe->pipeId & 0x80) ? binding.inPipeId : binding.outPipeId;
        if (taken != 0)
            return;
        taken = pipe->pipeId;
    }
}

UsbQuorvexWinUsbDataLink::UsbQuorvexWinUsbDataLink(const DeviceRecord& record)
{
    platform::GenericUsbOpenResult opened = platform::genericUsb().open(record.devicePath);
    if (!opened.device)
        throw HException(openMessage(opened.failure));
    // The device must be in the binding before the scan, which queries pipes through it.
    binding.device = std::move(opened.device);
    scanWinUsbPipes(binding);
}

UsbQuorvexWinUsbDataLink::~UsbQuorvexWinUsbDataLink() = default;

std::int32_t UsbQuorvexWinUsbDataLink::read(std::uint8_t* buffer, std::int32_t length)
{
    return reportedCount(binding.device->readPipe(binding.inPipeId, buffer, asLength(length)), length);
}

std::int32_t UsbQuorvexWinUsbDataLink::write(const std::uint8_t* buffer, std::int32_t length)
{
    return reportedCount(binding.device->writePipe(binding.outPipeId, buffer, asLength(length)), length);
}

std::int32_t UsbQuorvexWinUsbDataLink::readEndpoint(std::int32_t endpoint, std::uint8_t* buffer, std::int32_t length)
{
    // Endpoint 1 becomes pipe 0x81. This id comes from the caller, not from the scan.
    const auto pipeId = static_cast<std::uint8_t>((endpoint | 0x80) & 0xFF);
    return reportedCount(binding.device->readPipe(pipeId, buffer, asLength(length)), length);
}
