#include "sim/VirtualDevice.h"

#include "sim/FtdiFraming.h"
#include "sim/VirtualWorld.h"

#include <algorithm>

namespace sim {
// ftdi_ is worked out from the member probe_, as the parameter has been moved from by then; probe_
// must therefore stay declared before ftdi_.
VirtualDevice::VirtualDevice(VirtualWorld& world, InterfaceEntry identity, std::unique_ptr<VirtualProbe> probe,
                             std::string pathStem)
    : world_(world), identity_(std::move(identity)), probe_(std::move(probe)), pathStem_(std::move(pathStem)),
      ftdi_(probe_ && hasFtdiBridge(probe_->config().productId)), wire_(world.wire_)
{
}

void VirtualDevice::unplug()
{
    const WorldGuard guard(world_.lock_);
    world_.settle();
    // Raised even when the device is already off the bus: this calls off a return that a
    // re-enumeration has scheduled.
    ++returnTicket_;
    if (attached_)
        leaveBus(world_.now());
}

// Drops records only; queued answers and pending refusals stay in force.
void VirtualDevice::forgetRecords()
{
    vendorRequests_.clear();
    resetOnPipeRequests_.clear();
    transfers_.clear();
    hostBytes_.clear();
    if (probe_)
        probe_->forgetRequests();
}

void VirtualDevice::plugIn()
{
    const WorldGuard guard(world_.lock_);
    world_.settle();
    if (attached_)
        return;
    ++returnTicket_;
    if (probe_)
        probe_->powerOn();
    comeOnBus(world_.kernelDeviceNumbers_);
}

void VirtualDevice::setWire(const WireModel& wire)
{
    const WorldGuard guard(world_.lock_);
    wire_ = wire;
    // Ready times of outstanding transfers depend on the wire, so the schedule has to look at them
    // again.
    world_.scheduler_.changed();
}

void VirtualDevice::refuseOpen(Pipe pipe, platform::OpenFailure failure, std::uint32_t times)
{
    const WorldGuard guard(world_.lock_);
    // A new setting replaces the old one, and zero times or None just clears it.
    openRefusals_[index(pipe)].reset();
    if (times != 0 && failure != platform::OpenFailure::None)
        openRefusals_[index(pipe)] = OpenRefusal{failure, times};
}

void VirtualDevice::failRequestCreation(std::uint32_t nth)
{
    const WorldGuard guard(world_.lock_);
    requestCreationCountdown_ = nth;
}

void VirtualDevice::refuseVendorRequest(std::optional<std::uint32_t> request, std::uint32_t times)
{
    const WorldGuard guard(world_.lock_);
    if (times != 0)
        vendorRefusals_.push_back({request, times});
}

std::optional<platform::OpenFailure> VirtualDevice::takeOpenRefusal(Pipe pipe)
{
    std::optional<OpenRefusal>& refusal = openRefusals_[index(pipe)];
    if (!refusal || !takeTurn(refusal->remaining))
        return std::nullopt;
    platform::OpenFailure failure = refusal->failure;
    if (refusal->remaining == 0)
        refusal.reset();
    return failure;
}

bool VirtualDevice::takeRequestCreationFailure()
{
    // Set to 3, the count lets two creations succeed and fails the third; it then rests at 0,
    // which means off.
    return requestCreationCountdown_ != 0 && --requestCreationCountdown_ == 0;
}

VirtualDevice::WriteFate VirtualDevice::takeWriteFate()
{
    // Stalls go first, and a write that stalls leaves the failure count untouched for a later
    // write.
    if (takeTurn(stallWrites_))
        return WriteFate::Stall;
    if (takeTurn(failWrites_))
        return WriteFate::Fail;
    return WriteFate::Complete;
}

bool VirtualDevice::takeCancellationHold() { return takeTurn(heldCancellations_); }

std::uint32_t VirtualDevice::readRoom(std::uint32_t length) const
{
    // A maximum of 0 means no limit; with 64, a read of 512 bytes completes with at most 64.
    return maxReadCompletion_ != 0 ? std::min(length, maxReadCompletion_) : length;
}

Nanos VirtualDevice::readReadyTime(Nanos submitted, std::uint32_t length) const
{
    const std::uint32_t room = readRoom(length);
    const WireModel& wire = wire_;
    Nanos data = never;
    if (!toHost_.empty()) {
        std::uint64_t bytes = ftdi_ ? framedSize(toHost_.size(), room) : std::min<std::size_t>(room, toHost_.size());
        // Counts from whichever came later, the read or the data: submitted at 5 ms with data
        // queued since 3 ms, the wire time starts at 5 ms.
        data = std::max(submitted, toHostSince_) + wire.transferTime(bytes);
    }
    if (!ftdi_)
        return data;
    // An FTDI bridge answers even without data: once its latency timer runs out, it sends its
    // status bytes alone. Such a read therefore always has an end, while a plain device's read may
    // give `never`.
    Nanos idle = submitted + std::chrono::milliseconds(bridge_.latencyMs) + wire.transferTime(ftdiStatusSize);
    return std::min(data, idle);
}

std::vector<std::uint8_t> VirtualDevice::takeForHost(std::uint32_t length, Nanos at)
{
    const std::uint32_t room = readRoom(length);
    std::vector<std::uint8_t> bytes;
    if (ftdi_) {
        bytes = frameForHost(toHost_, room);
    } else {
        auto end = toHost_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(room, toHost_.size()));
        bytes.assign(toHost_.begin(), end);
        toHost_.erase(toHost_.begin(), end);
    }
    // Must follow the removal, since taking the last bytes is what lets a pending unplug happen.
    unplugIfDrained(at);
    return bytes;
}

void VirtualDevice::fromHost(std::span<const std::uint8_t> bytes, Nanos at)
{
    if (keepHostBytes_)
        hostBytes_.insert(hostBytes_.end(), bytes.begin(), bytes.end());
    if (!probe_)
        return;
    std::vector<std::uint8_t> answers;
    VirtualProbe::Action action = probe_->receive(bytes.data(), bytes.size(), answers);
    if (!answers.empty()) {
        // The time belongs to the oldest waiting bytes, so later answers must not move it and
        // delay them.
        if (toHost_.empty())
            toHostSince_ = at;
        toHost_.insert(toHost_.end(), answers.begin(), answers.end());
    }
    switch (action) {
    case VirtualProbe::Action::None:
        break;
    case VirtualProbe::Action::Reenumerate: {
        // This also drops the answers queued just above, unlike an unplug, which waits until the
        // host has read them.
        leaveBus(at);
        const std::uint64_t ticket = ++returnTicket_;
        const bool newPath = probe_->config().newPathAfterReenumeration;
        world_.scheduler_.at(at + std::chrono::milliseconds(probe_->config().reenumerationDelayMs), [this, ticket, newPath] {
            // An unplug or plug-in during the delay raises returnTicket_. With ticket 4 captured
            // and 5 current, this return does nothing.
            if (ticket == returnTicket_ && !attached_)
                comeOnBus(newPath);
        });
        break;
    }
    case VirtualProbe::Action::Unplug:
        unplugWhenDrained_ = true;
        unplugIfDrained(at);
        break;
    }
}

bool VirtualDevice::control(Pipe pipe, std::uint32_t code, const std::uint8_t* input, std::uint32_t length)
{
    if (pipe != Pipe::In)
        return false;
    if (code == platform::controlVendorRequest) {
        std::optional<VendorRequestBlock> block = decodeVendorRequestBlock(input, length);
        if (!block)
            return false;
        bool refused = false;
        for (auto it = vendorRefusals_.begin(); it != vendorRefusals_.end(); ++it) {
            // An entry without a request number matches any request. The first match alone
            // decides, and entries for other requests keep their turns.
            if (it->request && *it->request != block->request)
                continue;
            refused = takeTurn(it->remaining);
            if (it->remaining == 0)
                vendorRefusals_.erase(it);
            break;
        }
        // Refused requests are recorded as well, but do not reach the bridge or the probe.
        vendorRequests_.push_back({block->request, block->value, block->index, !refused});
        if (!refused)
            applyFtdiVendorRequest(block->request, block->value, bridge_, toHost_, probe_.get());
        return !refused;
    }
    if (code == platform::controlResetOnPipe) {
        if (length != 1 || !input)
            return false;
        const bool refused = takeTurn(resetOnPipeRefusals_);
        resetOnPipeRequests_.push_back({input[0], !refused});
        return !refused;
    }
    return false;
}

void VirtualDevice::unplugIfDrained(Nanos at)
{
    if (unplugWhenDrained_ && toHost_.empty()) {
        ++returnTicket_;
        leaveBus(at);
    }
}

void VirtualDevice::leaveBus(Nanos at)
{
    // The end is stored under the old number before it moves on. Leaving session 0 at 8 ms stores
    // 8 ms at index 0 and appends `never` for session 1, so transfers of session 0 can still find
    // when they ended.
    sessionEnds_[session_] = at;
    ++session_;
    sessionEnds_.push_back(never);
    attached_ = false;
    pipeOpen_ = {};
    toHost_.clear();
    // Left set, it would unplug the device again as soon as its queue ran empty in the next
    // session.
    unplugWhenDrained_ = false;
    if (probe_)
        probe_->dropPartialInput();
    world_.deviceChanged(false);
}

// The session number was already raised on leaving, so it stays as it is here. Without a new path,
// the device is found again under its old one.
void VirtualDevice::comeOnBus(bool newPath)
{
    attached_ = true;
    attachOrder_ = world_.nextAttachOrder();
    ++enumerations_;
    if (newPath)
        identity_.devicePath = world_.freshPath(pathStem_);
    world_.deviceChanged(true);
}

} // namespace sim
