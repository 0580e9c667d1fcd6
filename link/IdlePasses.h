#pragma once

#include "platform/Platform.h"

#include <cstdint>

// The empty-pass rule of the buffered transfers: a pass that moves nothing simply starts another,
// until more than the time-out has gone by without any pass moving data. It counts from the last
// pass that did (or the start of the call), so a long transfer whose every pass kept within the
// time-out is never ended for its total time.
class IdlePasses {
public:
    IdlePasses() : since_(platform::clock().tickCount()) {}

    // Called after every pass with the count it moved; true once the transfer has timed out.
    bool overdue(std::uint32_t moved, std::int32_t timeoutMs)
    {
        const std::uint32_t now = platform::clock().tickCount();
        if (moved != 0) {
            since_ = now;
            return false;
        }
        return now - since_ > (timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0u);
    }

private:
    std::uint32_t since_;
};
