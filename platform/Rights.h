#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The platform value of the system's version query for the Windows 95 family, whose users all
// have the rights of an administrator.
inline constexpr std::uint32_t platformWin32Windows = 1;

// What the system says about the current user's rights. Link code decides what follows.
class Rights {
public:
    virtual ~Rights() = default;

    // The platform field of the system's version query; none when the query failed or the
    // system has no such query.
    virtual std::optional<std::uint32_t> versionPlatformId() = 0;
    // The shell's answer whether the current user is an administrator.
    virtual bool userIsAdministrator() = 0;
};

} // namespace platform
