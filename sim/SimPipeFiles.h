#pragma once

#include "platform/PipeFiles.h"
#include "platform/RequestHandBack.h"
#include "sim/Scheduler.h"
#include "sim/VirtualDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class VirtualWorld;

// The pipe files of the world's devices, opened as "<device path>\PIPE00" or "\PIPE01".
class SimPipeFiles final : public platform::PipeFiles {
public:
    explicit SimPipeFiles(VirtualWorld& world) : world_(world) {}
    platform::PipeOpenResult open(const std::string& name) override;

private:
    VirtualWorld& world_;
};

// One open pipe, bound to the bus session of its device it was opened in.
class SimPipeFile final : public platform::PipeFile {
public:
    SimPipeFile(VirtualWorld& world, VirtualDevice& device, Pipe pipe);
    ~SimPipeFile() override;
    SimPipeFile(const SimPipeFile&) = delete;
    SimPipeFile& operator=(const SimPipeFile&) = delete;

    std::unique_ptr<platform::PipeRequest> createRequest() override;
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override;

private:
    VirtualWorld& world_;
    VirtualDevice& device_;
    Pipe pipe_;
    std::uint64_t session_;
};

// One transfer as the virtual driver holds it, with its auto-reset completion event: submitting
// resets it, the completion sets it, a wait that sees it set resets it again. The driver works
// only on the transfer's own memory, so a transfer can outlive its request (when a cancellation
// does not end) without ever writing into a caller's buffer.
class SimTransfer final : private Pending {
public:
    enum class State { Idle, Outstanding, Done, Failed };

    SimTransfer(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session);
    ~SimTransfer();
    SimTransfer(const SimTransfer&) = delete;
    SimTransfer& operator=(const SimTransfer&) = delete;

    // Starts a read of `length` bytes, or a write of `length` bytes copied from `bytes`.
    void start(std::uint32_t length, const std::uint8_t* bytes);
    // Ends an outstanding transfer as cancelled, unless the device holds its cancellations:
    // then waits the bound for it to end on its own. True when it is no longer outstanding.
    bool cancel(std::uint32_t boundMs);

    State state() const { return state_; }
    bool outstanding() const { return state_ == State::Outstanding; }
    bool signalled() const { return signalled_; }
    void resetSignal() { signalled_ = false; }
    std::uint32_t length() const { return length_; }
    // The count moved and, for a read, the bytes; valid once Done.
    std::uint32_t moved() const { return moved_; }
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    // What a wait for it waits for, in the world's schedule.
    const Pending* scheduled() const { return this; }
    // Why it failed, once Failed.
    platform::TransferStatus failure() const { return failure_; }

private:
    Nanos readyTime() override;
    void complete(Nanos at) override;

    VirtualWorld& world_;
    VirtualDevice& device_;
    Pipe pipe_;
    std::uint64_t session_;

    State state_ = State::Idle;
    bool signalled_ = false;
    Nanos submitted_{0};
    std::uint32_t length_ = 0;
    std::vector<std::uint8_t> memory_; // a write's bytes, then a read's bytes
    VirtualDevice::WriteFate writeFate_ = VirtualDevice::WriteFate::Complete;
    std::uint32_t moved_ = 0;
    platform::TransferStatus failure_ = platform::TransferStatus::Failed;
};

// A request block: one transfer at a time, the caller's read buffer filled from it by result().
class SimPipeRequest final : public platform::PipeRequest {
public:
    // How long a cancellation waits for a transfer the device does not let go of.
    static constexpr std::uint32_t cancelBoundMs = 1000;

    SimPipeRequest(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session);
    ~SimPipeRequest() override;
    SimPipeRequest(const SimPipeRequest&) = delete;
    SimPipeRequest& operator=(const SimPipeRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;
    platform::TransferStatus status() const override;

private:
    bool startable(Pipe direction, std::uint32_t length);

    VirtualWorld& world_;
    VirtualDevice& device_;
    Pipe pipe_;
    std::uint64_t session_;
    std::unique_ptr<SimTransfer> transfer_;
    platform::RequestHandBack handBack_;
    bool refusedGone_ = false; // the last submission was refused: the device had left
};

} // namespace sim
