#pragma once

#include "platform/PipeFiles.h"
#include "platform/linux/ClaimedDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct libusb_transfer;

namespace platform::linux_backend {

// A pipe's request block: one libusb bulk transfer, allocated once and reused for every transfer
// of its direction. Completion is seen by running libusb's event handling while waiting. The
// request belongs to one thread, but its completion callback runs on whichever thread handles
// the context's events: the callback only raises the completion flag, and the owner takes the
// transfer's state from it.
class TransferRequest final : public PipeRequest {
public:
    // None when libusb cannot allocate the transfer.
    static std::unique_ptr<TransferRequest> create(std::shared_ptr<ClaimedDevice> device, Pipe pipe);
    ~TransferRequest() override;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;

    // How long cancel() waits for libusb to hand a cancelled transfer back.
    static constexpr std::uint32_t cancelBoundMs = 1000;

private:
    enum class State { Idle, InFlight, Done };

    TransferRequest(std::shared_ptr<ClaimedDevice> device, Pipe pipe, libusb_transfer* transfer)
        : device_(std::move(device)), pipe_(pipe), transfer_(transfer)
    {
    }
    bool submit(Pipe direction, std::uint8_t* buffer, std::uint32_t length);
    // Takes a completion the callback has flagged: the transfer is done and the event set.
    void observeCompletion();
    static void onCompleted(libusb_transfer* transfer);

    std::shared_ptr<ClaimedDevice> device_;
    Pipe pipe_;
    libusb_transfer* transfer_;
    State state_ = State::Idle;
    // Set by the completion callback, watched by event handling; accessed atomically.
    alignas(std::atomic_ref<int>::required_alignment) int completed_ = 0;
    bool signalled_ = false; // the completion event: set on completion, reset by a wait that sees it
};

} // namespace platform::linux_backend
