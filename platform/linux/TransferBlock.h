#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct libusb_transfer;

namespace platform::linux_backend {

// A libusb transfer with the memory libusb reads or writes, handed between its owner and the
// thread that handles the context's events. In flight, the block is the completion callback's to
// hand back (Done) or, once its owner has given it up (Abandoned), to free; the one atomic step
// between the two decides which.
struct TransferBlock {
    enum class State { Idle, InFlight, Done, Abandoned };

    // None when libusb cannot allocate the transfer.
    static std::unique_ptr<TransferBlock> create();
    ~TransferBlock();
    TransferBlock(const TransferBlock&) = delete;
    TransferBlock& operator=(const TransferBlock&) = delete;

    // Room for `length` bytes; grown only for a longer transfer than any before.
    bool reserve(std::uint32_t length);
    // The callback to fill the transfer with, the block as its user data. It raises `completed`
    // first, for the event handling that waits on it; handing the block back is its last touch,
    // as the owner may reuse or free the block from then on.
    static void onCompleted(libusb_transfer* transfer);
    // Submits the filled transfer, in flight before it is submitted since another thread may
    // complete it at once. False, and idle again, when libusb refuses it.
    bool submit();
    int submitError = 0; // libusb's answer to the last submission
    // Leaves a block still in flight to its callback, which frees it, and says so; otherwise it
    // stays the owner's, to free.
    static bool giveUp(std::unique_ptr<TransferBlock>& block);

    libusb_transfer* transfer;
    std::unique_ptr<std::uint8_t[]> memory;
    std::uint32_t capacity = 0;
    std::atomic<State> state{State::Idle};
    // Set by the completion callback, watched by event handling; accessed atomically.
    alignas(std::atomic_ref<int>::required_alignment) int completed = 0;

private:
    explicit TransferBlock(libusb_transfer* t) : transfer(t) {}
};

} // namespace platform::linux_backend
