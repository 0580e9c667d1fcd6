#pragma once

#include "platform/Rights.h"

#include <string>

namespace platform::win32 {

// The system's version query and the shell's administrator check. The shell library is loaded
// for each check and let go again: the check is rare, and a program that never makes it never
// pays for the shell.
class Win32Rights final : public Rights {
public:
    explicit Win32Rights(std::string shellLibrary = "shell32.dll") : shellLibrary_(std::move(shellLibrary)) {}

    std::optional<std::uint32_t> versionPlatformId() override;
    // False when the shell or its check cannot be had.
    bool userIsAdministrator() override;

private:
    std::string shellLibrary_;
};

} // namespace platform::win32
