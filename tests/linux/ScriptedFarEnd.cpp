/*
 * Scripts the device side of the emulated transfers. The test queues replies and flips switches,
 * the host's transfers arrive through bulkOut, bulkIn and vendorOut, and the test then reads back
 * copies of what was recorded. One mutex is held for the whole of each method, so test and
 * transfers may run on different threads. A stalled OUT transfer is neither recorded nor echoed.
 */
#include "ScriptedFarEnd.h"

#include <algorithm>

namespace usbfs_test {

void ScriptedFarEnd::queue(std::vector<std::uint8_t> reply)
{
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

void ScriptedFarEnd::setEcho(bool echo)
{
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

void ScriptedFarEnd::setStallOut(bool stall)
{
    std::lock_guard lock(mutex_);
    stallOut_ = stall;
}

void ScriptedFarEnd::setRefuseVendor(bool refuse)
{
    std::lock_guard lock(mutex_);
    refuseVendor_ = refuse;
}

std::vector<ScriptedFarEnd::Out> ScriptedFarEnd::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::uint8_t> ScriptedFarEnd::inEndpointsAsked() const
{
    std::lock_guard lock(mutex_);
    return inAsked_;
}

std::vector<ScriptedFarEnd::Vendor> ScriptedFarEnd::vendorRequests() const
{
    std::lock_guard lock(mutex_);
    return vendor_;
}

bool ScriptedFarEnd::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    if (stallOut_)
        return false;
    received_.push_back({endpoint, {bytes.begin(), bytes.end()}});
    if (echo_)
        replies_.emplace_back(bytes.begin(), bytes.end());
    return true;
}

std::optional<std::vector<std::uint8_t>> ScriptedFarEnd::bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                                std::chrono::steady_clock::duration)
{
    std::lock_guard lock(mutex_);
    // Only a change of endpoint is noted, so a waiting transfer that asks again adds nothing: 1,
    // 1, 2, 1 is kept as 1, 2, 1.
    if (inAsked_.empty() || inAsked_.back() != endpoint)
        inAsked_.push_back(endpoint);
    if (replies_.empty())
        return std::nullopt;
    std::vector<std::uint8_t>& front = replies_.front();
    // A reply longer than the capacity goes out in pieces: 100 bytes at a capacity of 64 give 64,
    // then 36. An empty reply gives one transfer of no bytes.
    const std::size_t moved = std::min(capacity, front.size());
    std::vector<std::uint8_t> reply(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(moved));
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(moved));
    if (front.empty())
        replies_.pop_front();
    return reply;
}

bool ScriptedFarEnd::vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index)
{
    std::lock_guard lock(mutex_);
    // Recorded before the answer, so refused requests are listed too.
    vendor_.push_back({request, value, index});
    return !refuseVendor_;
}

} // namespace usbfs_test
