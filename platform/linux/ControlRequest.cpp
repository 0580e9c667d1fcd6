/*
 * Sends a control request as an asynchronous transfer whose block can outlive the call: fill,
 * submit, handle events until it completes, cancel it if it has not, then settle who owns the
 * block.
 */
#include "platform/linux/ControlRequest.h"

#include "platform/linux/TransferBlock.h"
#include "platform/linux/TransferRequest.h"
#include "platform/linux/UsbContext.h"

#include <libusb.h>

#include <memory>

namespace platform::linux_backend {

bool sendControlRequest(ClaimedDevice& device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint32_t timeoutMs)
{
    std::unique_ptr<TransferBlock> block = TransferBlock::create();
    // Room for the 8-byte setup packet alone, since the data length is 0.
    if (!block || !block->reserve(LIBUSB_CONTROL_SETUP_SIZE))
        return false;
    libusb_fill_control_setup(block->memory.get(), requestType, request, value, index, 0);
    libusb_fill_control_transfer(block->transfer, device.handle(), block->memory.get(), &TransferBlock::onCompleted,
                                 block.get(), timeoutMs);
    if (!block->submit())
        return false;

    // libusb's own time-out ends the transfer; the margin covers the event handling around it.
    constexpr std::uint32_t marginMs = 100;
    // With timeoutMs 500 this waits up to about 600 ms.
    bool handled = device.context().handleEventsUntil(block->completed, timeoutMs + marginMs);
    if (block->state.load() != TransferBlock::State::Done) {
        libusb_cancel_transfer(block->transfer);
        handled = device.context().handleEventsUntil(block->completed, TransferRequest::cancelBoundMs) && handled;
    }
    // Settled before the status is read: true means the block is left to the callback, which frees
    // it.
    if (TransferBlock::giveUp(block))
        return false;
    return handled && block->transfer->status == LIBUSB_TRANSFER_COMPLETED;
}

} // namespace platform::linux_backend
