#pragma once

#include <stdexcept>

// Bad input to a tool: the message is shown to the user as it is.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
