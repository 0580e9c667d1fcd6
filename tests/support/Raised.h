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

// The message that making a `T` from `arguments` raises, opening a link for instance.
template <typename T, typename... Arguments>
std::string messageOfMaking(const Arguments&... arguments)
{
    return messageOf([&] { const T made(arguments...); });
}

} // namespace testsupport
