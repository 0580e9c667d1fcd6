#pragma once

#include "platform/Rights.h"

namespace platform::linux_backend {

// The administrator on Linux is the effective user root. There is no version query.
class EffectiveUserRights final : public Rights {
public:
    std::optional<std::uint32_t> versionPlatformId() override { return std::nullopt; }
    bool userIsAdministrator() override;
};

} // namespace platform::linux_backend
