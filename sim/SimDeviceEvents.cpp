/*
 * Passes the world's plug and unplug on to subscribers. A stream is in the world's list from
 * construction to destruction; deviceChanged counts each change and raises the signal, and drain
 * hands over the counts and lowers it.
 */
#include "sim/SimDeviceEvents.h"

#include "sim/VirtualWorld.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace sim {

std::unique_ptr<platform::DeviceEventStream> SimDeviceEvents::subscribe()
{
    if (!world_.deviceEvents_)
        return nullptr;
    auto stream = std::make_unique<SimEventStream>(world_);
    if (!stream->valid())
        return nullptr;
    return stream;
}

SimEventStream::SimEventStream(VirtualWorld& world) : world_(world)
{
    // What is already due happens before the stream is listed, so it is not reported to it.
    world_.settle();
    world_.eventStreams_.push_back(this);
    ++world_.handles_.eventStreams;
}

SimEventStream::~SimEventStream()
{
    std::erase(world_.eventStreams_, this);
    --world_.handles_.eventStreams;
}

void SimEventStream::deviceChanged(bool arrival)
{
    if (arrival)
        ++waiting_.arrivals;
    else
        ++waiting_.removals;
    signal_.raise();
}

platform::DeviceChanges SimEventStream::drain()
{
    world_.settle();
    signal_.lower();
    return std::exchange(waiting_, {});
}

bool SimEventStream::wait(std::uint32_t timeoutMs)
{
    // Changes already counted end the wait at once, and they stay for drain to collect.
    return world_.scheduler_.runUntil(world_.now() + std::chrono::milliseconds(timeoutMs),
                                      [this] { return waiting_.any(); });
}

} // namespace sim
