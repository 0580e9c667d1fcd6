/*
 * Tracks one transfer at a time through begin, started and then handBack or giveUp. readInto_ is
 * non-null only while a read's bytes are still owed to the caller, so both endings clear it.
 */
#include "platform/RequestHandBack.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool RequestHandBack::begin(std::uint32_t length, bool held)
{
    if (held)
        return false;
    readInto_ = nullptr;
    length_ = length;
    submitted_ = false;
    reported_ = false;
    givenUp_ = false;
    return true;
}

bool RequestHandBack::started(bool taken, std::uint8_t* readInto)
{
    submitted_ = taken;
    readInto_ = taken ? readInto : nullptr;
    return taken;
}

std::uint32_t RequestHandBack::handBack(std::uint32_t moved, const std::uint8_t* memory)
{
    // With length_ 64 and moved 80, 64 bytes are copied and reported.
    const std::uint32_t count = std::min(moved, length_);
    if (readInto_ && count > 0)
        std::memcpy(readInto_, memory, count);
    readInto_ = nullptr;
    reported_ = true;
    return count;
}

bool RequestHandBack::giveUp()
{
    readInto_ = nullptr;
    if (!submitted_ || reported_ || givenUp_)
        return false;
    givenUp_ = true;
    return true;
}

} // namespace platform
