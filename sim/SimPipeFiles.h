#pragma once

#include "platform/PipeFiles.h"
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

// A request block with its auto-reset completion event: submitting resets it, the completion
// sets it, a wait that sees it set resets it again.
class SimPipeRequest final : public platform::PipeRequest, private Pending {
public:
    SimPipeRequest(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session);
    ~SimPipeRequest() override;
    SimPipeRequest(const SimPipeRequest&) = delete;
    SimPipeRequest& operator=(const SimPipeRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;

private:
    enum class State { Idle, Outstanding, Done, Failed };

    bool startable(Pipe direction);
    void start(std::uint32_t length);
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
    std::uint8_t* readBuffer_ = nullptr;
    std::vector<std::uint8_t> writeData_;
    VirtualDevice::WriteFate writeFate_ = VirtualDevice::WriteFate::Complete;
    std::uint32_t moved_ = 0;
};

} // namespace sim
