#pragma once

#include "link/HException.h"

#include <functional>
#include <string>

namespace testsupport {

// The message of the HException that `action` raises, or "(nothing raised)".
inline std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HException& e) {
        return e.message();
    }
    return "(nothing raised)";
}

} // namespace testsupport
