/*
 * Models flash as a byte vector whose changes all pass through one range check before the first
 * byte is touched, so a refused call leaves the contents whole. Erasing and loading set bytes
 * outright, while programming combines them with what is there.
 */
#include "sim/FlashMemory.h"

#include <algorithm>

namespace sim {

bool FlashMemory::contains(std::uint32_t address, std::uint64_t length) const
{
    // Added in 64 bits: in 32 bits, address 0xFFFFFFFF with length 2 would wrap to 1 and seem to
    // fit.
    return static_cast<std::uint64_t>(address) + length <= bytes_.size();
}

bool FlashMemory::erase(std::uint32_t address, std::uint32_t length)
{
    if (!contains(address, length))
        return false;
    std::fill_n(bytes_.begin() + address, length, std::uint8_t{0xFF});
    return true;
}

bool FlashMemory::program(std::uint32_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    auto at = bytes_.begin() + address;
    // Programming 0x3C over 0xF0 leaves 0x30; only over 0xFF does the byte arrive unchanged.
    for (std::uint8_t byte : data) {
        *at = static_cast<std::uint8_t>(*at & byte);
        ++at;
    }
    return true;
}

bool FlashMemory::load(std::uint32_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    std::copy(data.begin(), data.end(), bytes_.begin() + address);
    return true;
}

std::span<const std::uint8_t> FlashMemory::view(std::uint32_t address, std::uint32_t length) const
{
    if (!contains(address, length))
        return {};
    return std::span<const std::uint8_t>(bytes_).subspan(address, length);
}

} // namespace sim
