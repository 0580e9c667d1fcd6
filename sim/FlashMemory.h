#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// A probe's memory, from address 0, with flash semantics: erasing sets bytes to 0xFF, and
// programming can only clear bits (new = old & data), so a write over unerased memory leaves
// other bytes than were written.
class FlashMemory {
public:
    explicit FlashMemory(std::uint32_t size) : bytes_(size, 0xFF) {}

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    // True when the whole range lies inside the memory (an empty range anywhere up to the end).
    bool contains(std::uint32_t address, std::uint64_t length) const;

    // False, changing nothing, when the range does not lie inside the memory.
    bool erase(std::uint32_t address, std::uint32_t length);
    bool program(std::uint32_t address, std::span<const std::uint8_t> data);
    // Sets the bytes exactly, as the factory does before the probe leaves it.
    bool load(std::uint32_t address, std::span<const std::uint8_t> data);

    // The bytes of a range inside the memory; an empty span otherwise.
    std::span<const std::uint8_t> view(std::uint32_t address, std::uint32_t length) const;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace sim
