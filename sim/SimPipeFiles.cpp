#include "sim/SimPipeFiles.h"

#include "sim/VirtualWorld.h"

#include <algorithm>

namespace sim {

platform::PipeOpenResult SimPipeFiles::open(const std::string& name)
{
    world_.settle();
    ++world_.pipeOpenAttempts_;
    const std::optional<platform::PipeFileName> parts = platform::splitPipeFileName(name);
    if (!parts)
        return {nullptr, platform::OpenFailure::Other};
    const Pipe pipe = parts->in ? Pipe::In : Pipe::Out;

    VirtualDevice* device = world_.findAttachedProbe(parts->devicePath);
    if (!device) {
        // Paths are never reused, so a device that has this one is the probe that left.
        for (const auto& gone : world_.devices_)
            if (gone->probe_ && gone->devicePath() == parts->devicePath)
                ++gone->callsWhileGone_;
        return {nullptr, platform::OpenFailure::Other};
    }
    if (std::optional<platform::OpenFailure> refusal = device->takeOpenRefusal(pipe))
        return {nullptr, *refusal};
    if (device->pipeOpen(pipe))
        return {nullptr, platform::OpenFailure::Busy};
    return {std::make_unique<SimPipeFile>(world_, *device, pipe), platform::OpenFailure::None};
}

SimPipeFile::SimPipeFile(VirtualWorld& world, VirtualDevice& device, Pipe pipe)
    : world_(world), device_(device), pipe_(pipe), session_(device.session_)
{
    device_.pipeOpen_[VirtualDevice::index(pipe_)] = true;
    ++world_.handles_.pipeFiles;
}

SimPipeFile::~SimPipeFile()
{
    if (device_.session_ == session_)
        device_.pipeOpen_[VirtualDevice::index(pipe_)] = false;
    --world_.handles_.pipeFiles;
}

std::unique_ptr<platform::PipeRequest> SimPipeFile::createRequest()
{
    if (device_.takeRequestCreationFailure())
        return nullptr;
    return std::make_unique<SimPipeRequest>(world_, device_, pipe_, session_);
}

bool SimPipeFile::control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength)
{
    world_.settle();
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        return false;
    }
    return device_.control(pipe_, code, input, inputLength);
}

SimPipeRequest::SimPipeRequest(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session)
    : world_(world), device_(device), pipe_(pipe), session_(session)
{
    ++world_.handles_.requests;
}

SimPipeRequest::~SimPipeRequest()
{
    cancel();
    --world_.handles_.requests;
}

bool SimPipeRequest::startable(Pipe direction)
{
    world_.settle();
    if (pipe_ != direction || state_ == State::Outstanding)
        return false;
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        return false;
    }
    return true;
}

bool SimPipeRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    if (!startable(Pipe::In))
        return false;
    readBuffer_ = buffer;
    start(length);
    return true;
}

bool SimPipeRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    if (!startable(Pipe::Out))
        return false;
    writeData_.assign(buffer, buffer + length);
    writeFate_ = device_.takeWriteFate();
    start(length);
    return true;
}

void SimPipeRequest::start(std::uint32_t length)
{
    device_.recordTransfer(pipe_, length);
    length_ = length;
    moved_ = 0;
    signalled_ = false;
    submitted_ = world_.now();
    state_ = State::Outstanding;
    world_.scheduler_.add(*this);
    world_.settle();
}

platform::PipeRequest::WaitOutcome SimPipeRequest::wait(std::uint32_t timeoutMs)
{
    const Nanos deadline = world_.now() + std::chrono::milliseconds(timeoutMs);
    if (!world_.scheduler_.runUntil(deadline, [this] { return signalled_; }))
        return WaitOutcome::TimedOut;
    signalled_ = false;
    return WaitOutcome::Signalled;
}

std::optional<std::uint32_t> SimPipeRequest::result()
{
    world_.settle();
    if (state_ != State::Done)
        return std::nullopt;
    return moved_;
}

void SimPipeRequest::cancel()
{
    if (state_ != State::Outstanding)
        return;
    world_.scheduler_.remove(*this);
    state_ = State::Idle;
    signalled_ = false;
    readBuffer_ = nullptr;
    writeData_.clear();
}

Nanos SimPipeRequest::readyTime()
{
    if (!device_.alive(session_))
        return std::max(submitted_, device_.sessionEnd(session_));
    if (pipe_ == Pipe::Out) {
        if (writeFate_ == VirtualDevice::WriteFate::Stall)
            return never;
        return submitted_ + world_.wire_.transferTime(length_);
    }
    if (length_ == 0)
        return submitted_;
    return device_.readReadyTime(submitted_, length_);
}

void SimPipeRequest::complete(Nanos at)
{
    signalled_ = true;
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        state_ = State::Failed;
        return;
    }
    if (pipe_ == Pipe::Out) {
        if (writeFate_ == VirtualDevice::WriteFate::Fail) {
            state_ = State::Failed;
            return;
        }
        state_ = State::Done;
        moved_ = length_;
        std::vector<std::uint8_t> data = std::move(writeData_);
        writeData_.clear();
        device_.fromHost(data, at);
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (length_ != 0)
        bytes = device_.takeForHost(length_, at);
    std::copy(bytes.begin(), bytes.end(), readBuffer_);
    moved_ = static_cast<std::uint32_t>(bytes.size());
    readBuffer_ = nullptr;
    state_ = State::Done;
}

} // namespace sim
