#include "sim/SimPipeFiles.h"

#include "sim/VirtualWorld.h"

#include <algorithm>

namespace sim {

platform::PipeOpenResult SimPipeFiles::open(const std::string& name)
{
    const WorldGuard guard(world_.lock_);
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
    // Comes before the busy check, so a configured refusal is used up even when the pipe is
    // already open.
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
    const WorldGuard guard(world_.lock_);
    // leaveBus() has already cleared the flags of an ended session. Clearing again from an old
    // handle would mark as closed a pipe that was opened anew in the current session.
    if (device_.session_ == session_)
        device_.pipeOpen_[VirtualDevice::index(pipe_)] = false;
    --world_.handles_.pipeFiles;
}

std::unique_ptr<platform::PipeRequest> SimPipeFile::createRequest()
{
    const WorldGuard guard(world_.lock_);
    if (device_.takeRequestCreationFailure())
        return nullptr;
    return std::make_unique<SimPipeRequest>(world_, device_, pipe_, session_);
}

bool SimPipeFile::control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength)
{
    const WorldGuard guard(world_.lock_);
    world_.settle();
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        return false;
    }
    const bool accepted = device_.control(pipe_, code, input, inputLength);
    // A purge or a new latency changes when the device's reads complete.
    world_.scheduler_.changed();
    return accepted;
}

SimTransfer::SimTransfer(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session)
    : world_(world), device_(device), pipe_(pipe), session_(session)
{
}

SimTransfer::~SimTransfer()
{
    const WorldGuard guard(world_.lock_);
    // The schedule refers to this object, so it has to be taken out before its memory goes.
    if (outstanding())
        world_.scheduler_.remove(*this);
}

// A null `bytes` is what makes this a read. The caller must have made sure that no transfer is
// outstanding, since all the state is overwritten here.
void SimTransfer::start(std::uint32_t length, const std::uint8_t* bytes)
{
    if (bytes) {
        memory_.assign(bytes, bytes + length);
        // The fate is fixed at submission; later changes to the device's stall or failure counts
        // do not touch this write.
        writeFate_ = device_.takeWriteFate();
    } else {
        memory_.clear();
    }
    device_.recordTransfer(pipe_, length);
    length_ = length;
    moved_ = 0;
    signalled_ = false;
    submitted_ = world_.now();
    state_ = State::Outstanding;
    world_.scheduler_.add(*this);
    // A transfer that is due already, such as a read of length 0, can complete in here, so every
    // field must be set before this call.
    world_.settle();
}

bool SimTransfer::cancel(std::uint32_t boundMs)
{
    if (!outstanding())
        return true;
    // The run ends early if the transfer completes by itself. A stalled write on a device that
    // stays attached uses up the whole bound and is still outstanding afterwards, which gives
    // false.
    if (device_.takeCancellationHold()) {
        world_.scheduler_.runUntil(world_.now() + std::chrono::milliseconds(boundMs), [this] { return !outstanding(); },
                                   this);
        return !outstanding();
    }
    world_.scheduler_.remove(*this);
    // Idle rather than Failed, and without a signal: a later wait() does not see a cancelled
    // transfer as completed, and result() has nothing to report.
    state_ = State::Idle;
    signalled_ = false;
    memory_.clear();
    return true;
}

Nanos SimTransfer::readyTime()
{
    // Losing the device ends even a stalled write. Submitted at 5 ms with the session ended at 8
    // ms, it is due at 8 ms; the maximum keeps it from being due before it was submitted.
    if (!device_.alive(session_))
        return std::max(submitted_, device_.sessionEnd(session_));
    if (pipe_ == Pipe::Out) {
        if (writeFate_ == VirtualDevice::WriteFate::Stall)
            return never;
        return submitted_ + device_.wire().transferTime(length_);
    }
    if (length_ == 0)
        return submitted_;
    return device_.readReadyTime(submitted_, length_);
}

void SimTransfer::complete(Nanos at)
{
    signalled_ = true;
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        state_ = State::Failed;
        failure_ = platform::TransferStatus::DeviceGone;
        return;
    }
    if (pipe_ == Pipe::Out) {
        if (writeFate_ == VirtualDevice::WriteFate::Fail) {
            state_ = State::Failed;
            failure_ = platform::TransferStatus::Failed;
            return;
        }
        state_ = State::Done;
        moved_ = length_;
        std::vector<std::uint8_t> data = std::move(memory_);
        memory_.clear();
        device_.fromHost(data, at);
        return;
    }
    memory_.clear();
    if (length_ != 0)
        memory_ = device_.takeForHost(length_, at);
    moved_ = static_cast<std::uint32_t>(memory_.size());
    state_ = State::Done;
}

SimPipeRequest::SimPipeRequest(VirtualWorld& world, VirtualDevice& device, Pipe pipe, std::uint64_t session)
    : world_(world), device_(device), pipe_(pipe), session_(session),
      transfer_(std::make_unique<SimTransfer>(world, device, pipe, session))
{
    ++world_.handles_.requests;
}

SimPipeRequest::~SimPipeRequest()
{
    // cancel() takes the guard again while this one is held, so the world's lock must allow
    // nesting in one thread.
    const WorldGuard guard(world_.lock_);
    cancel();
    // A transfer the device still holds is left to the world, never freed under the driver.
    if (transfer_->outstanding())
        world_.abandoned_.push_back(std::move(transfer_));
    --world_.handles_.requests;
}

bool SimPipeRequest::startable(Pipe direction, std::uint32_t length)
{
    world_.settle();
    refusedGone_ = false;
    if (pipe_ != direction || !handBack_.begin(length, transfer_->outstanding()))
        return false;
    if (!device_.alive(session_)) {
        ++device_.callsWhileGone_;
        refusedGone_ = true;
        return false;
    }
    return true;
}

platform::TransferStatus SimPipeRequest::status() const
{
    const WorldGuard guard(world_.lock_);
    if (refusedGone_)
        return platform::TransferStatus::NoDevice;
    switch (transfer_->state()) {
    case SimTransfer::State::Outstanding:
        return platform::TransferStatus::Pending;
    case SimTransfer::State::Done:
        return platform::TransferStatus::Completed;
    case SimTransfer::State::Failed:
        return transfer_->failure();
    case SimTransfer::State::Idle:
        break;
    }
    return platform::TransferStatus::Failed;
}

bool SimPipeRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    const WorldGuard guard(world_.lock_);
    if (!startable(Pipe::In, length))
        return false;
    transfer_->start(length, nullptr);
    // The buffer is only noted here; it is filled in result(), so it must stay valid until then.
    return handBack_.started(true, buffer);
}

bool SimPipeRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    const WorldGuard guard(world_.lock_);
    if (!startable(Pipe::Out, length))
        return false;
    transfer_->start(length, buffer);
    return handBack_.started(true, nullptr);
}

platform::PipeRequest::WaitOutcome SimPipeRequest::wait(std::uint32_t timeoutMs)
{
    const WorldGuard guard(world_.lock_);
    const Nanos deadline = world_.now() + std::chrono::milliseconds(timeoutMs);
    SimTransfer& transfer = *transfer_;
    // A time-out leaves the transfer outstanding, and it can be waited for again.
    if (!world_.scheduler_.runUntil(deadline, [&transfer] { return transfer.signalled(); }, transfer.scheduled()))
        return WaitOutcome::TimedOut;
    // One completion satisfies one wait: a second wait without a new submit runs to its deadline.
    transfer.resetSignal();
    return WaitOutcome::Signalled;
}

std::optional<std::uint32_t> SimPipeRequest::result()
{
    const WorldGuard guard(world_.lock_);
    world_.settle();
    if (!handBack_.reportable() || transfer_->state() != SimTransfer::State::Done)
        return std::nullopt;
    // A read's memory holds exactly the bytes it moved.
    return handBack_.handBack(transfer_->moved(), transfer_->memory().data());
}

void SimPipeRequest::cancel()
{
    const WorldGuard guard(world_.lock_);
    if (handBack_.giveUp())
        transfer_->cancel(cancelBoundMs);
}

} // namespace sim
