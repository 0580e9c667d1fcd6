#pragma once

#include "platform/Rights.h"

namespace sim {

// The user's rights as the test sets them: by default a user without administrator rights on a
// system of the NT family (platform 2).
class SimRights final : public platform::Rights {
public:
    std::optional<std::uint32_t> platformId = 2;
    bool administrator = false;

    std::optional<std::uint32_t> versionPlatformId() override { return platformId; }
    bool userIsAdministrator() override { return administrator; }
};

} // namespace sim
