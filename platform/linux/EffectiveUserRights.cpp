/*
 * Tests the effective user ID, so a setuid-root program counts as administrator.
 */
#include "platform/linux/EffectiveUserRights.h"

#include <unistd.h>

namespace platform::linux_backend {

bool EffectiveUserRights::userIsAdministrator() { return geteuid() == 0; }

} // namespace platform::linux_backend
