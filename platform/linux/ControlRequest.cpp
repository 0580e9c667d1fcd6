#include "platform/linux/ControlRequest.h"

#include "platform/linux/TransferRequest.h"
#include "platform/linux/UsbContext.h"

#include <libusb.h>

#include <array>
#include <atomic>
#include <memory>

namespace platform::linux_backend {
namespace {

struct ControlBlock {
    // In flight, the block is the callback's to hand back (Done) or, once the sender has given up
    // (Abandoned), to free; the one atomic step between the two decides which.
    enum class State { InFlight, Done, Abandoned };

    ~ControlBlock() { libusb_free_transfer(transfer); }

    libusb_transfer* transfer = nullptr;
    alignas(2) std::array<unsigned char, LIBUSB_CONTROL_SETUP_SIZE> setup{};
    std::atomic<State> state{State::InFlight};
    // Set by the completion callback, watched by event handling; accessed atomically.
    alignas(std::atomic_ref<int>::required_alignment) int completed = 0;
};

void onCompleted(libusb_transfer* transfer)
{
    auto* block = static_cast<ControlBlock*>(transfer->user_data);
    std::atomic_ref<int>(block->completed).store(1, std::memory_order_release);
    ControlBlock::State expected = ControlBlock::State::InFlight;
    if (!block->state.compare_exchange_strong(expected, ControlBlock::State::Done))
        delete block;
}

} // namespace

bool sendControlRequest(ClaimedDevice& device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint32_t timeoutMs)
{
    auto block = std::make_unique<ControlBlock>();
    block->transfer = libusb_alloc_transfer(0);
    if (!block->transfer)
        return false;
    libusb_fill_control_setup(block->setup.data(), requestType, request, value, index, 0);
    libusb_fill_control_transfer(block->transfer, device.handle(), block->setup.data(), &onCompleted, block.get(),
                                 timeoutMs);
    if (libusb_submit_transfer(block->transfer) != LIBUSB_SUCCESS)
        return false;

    // libusb's own time-out ends the transfer; the margin covers the event handling around it.
    constexpr std::uint32_t marginMs = 100;
    bool handled = device.context().handleEventsUntil(block->completed, timeoutMs + marginMs);
    if (block->state.load() != ControlBlock::State::Done) {
        libusb_cancel_transfer(block->transfer);
        handled = device.context().handleEventsUntil(block->completed, TransferRequest::cancelBoundMs) && handled;
    }
    ControlBlock::State expected = ControlBlock::State::InFlight;
    if (block->state.compare_exchange_strong(expected, ControlBlock::State::Abandoned)) {
        static_cast<void>(block.release());
        return false;
    }
    return handled && block->transfer->status == LIBUSB_TRANSFER_COMPLETED;
}

} // namespace platform::linux_backend
