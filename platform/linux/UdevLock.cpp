/*
 * Hands all callers one mutex, constructed thread-safely on first use.
 */
#include "platform/linux/UdevLock.h"

namespace platform::linux_backend {

std::mutex& udevMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace platform::linux_backend
