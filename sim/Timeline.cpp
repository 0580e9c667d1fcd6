/*
 * Works out wire times and lets time pass, by moving the virtual clock or by really sleeping.
 */
#include "sim/Timeline.h"

#include <algorithm>
#include <thread>

namespace sim {

Nanos WireModel::transferTime(std::uint64_t bytes) const
{
    Nanos time = latencyPerTransfer;
    // At 1,216,000 bytes per second, 1216 bytes add 1 ms to the latency. The product fits 64 bits
    // up to about 18 GB.
    if (bytesPerSecond != 0)
        time += Nanos(bytes * 1'000'000'000ull / bytesPerSecond);
    return time;
}

WireModel WireModel::usbFullSpeed() { return {1'216'000, std::chrono::milliseconds(1)}; }

void VirtualTimeline::passUntil(Nanos until)
{
    if (until > clock_.now())
        clock_.advance(until - clock_.now());
}

RealTimeline::RealTimeline() : start_(std::chrono::steady_clock::now()) {}

Nanos RealTimeline::now()
{
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - start_);
}

void RealTimeline::passUntil(Nanos until)
{
    Nanos left = until - now();
    if (left > Nanos::zero())
        std::this_thread::sleep_for(left);
}

void RealTimeline::passHolding(WorldLock& lock, WorldLock::Waiter& waiter, Nanos until)
{
    const Nanos from = now();
    // The limit also keeps `never` from overflowing when it is added to start_.
    if (until <= from)
        return;
    // The caller looks again when this returns, so a far time may be waited for in parts.
    lock.waitUntil(waiter, start_ + std::min(until, from + std::chrono::hours(1)));
}

} // namespace sim
