#pragma once

#include "platform/PipeFiles.h"
#include "platform/RequestHandBack.h"
#include "platform/linux/ClaimedDevice.h"
#include "platform/linux/TransferBlock.h"

#include <cstdint>
#include <memory>


namespace platform::linux_backend {

// A pipe's request block: one libusb bulk transfer, allocated once and reused for every transfer
// of its direction, with the memory libusb reads or writes. Completion is seen by running
// libusb's event handling while waiting. The request belongs to one thread, but its completion
// callback runs on whichever thread handles the context's events: the callback only raises the
// completion flag and hands the block back with one atomic step, and the owner takes the rest
// from there.
class TransferRequest final : public PipeRequest {
public:
    // None when libusb cannot allocate the transfer.
    static std::unique_ptr<TransferRequest> create(std::shared_ptr<ClaimedDevice> device, Pipe pipe);
    ~TransferRequest() override;
    TransferRequest(const TransferRequest&) = delete;
    TransferRequest& operator=(const TransferRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;
    TransferStatus status() const override;

    // How long cancel() waits for libusb to hand a cancelled transfer back.
    static constexpr std::uint32_t cancelBoundMs = 1000;

private:
    TransferRequest(std::shared_ptr<ClaimedDevice> device, Pipe pipe, std::unique_ptr<TransferBlock> block);
    bool submit(Pipe direction, const std::uint8_t* bytes, std::uint8_t* readInto, std::uint32_t length);
    bool inFlight() const;
    // Sets the completion event once for a transfer the callback has handed back.
    void observeCompletion();

    std::shared_ptr<ClaimedDevice> device_;
    Pipe pipe_;
    std::unique_ptr<TransferBlock> block_; // outlives the request while libusb holds it
    RequestHandBack handBack_;
    bool observed_ = false; // the completion of the transfer under way has been seen
    bool signalled_ = false; // the completion event: set on completion, reset by a wait that sees it
};

} // namespace platform::linux_backend
