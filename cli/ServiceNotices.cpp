#include "cli/ServiceNotices.h"

#include "platform/Platform.h"
#include "platform/ServiceManager.h"

#include <algorithm>

namespace cli {

ServiceNotices::ServiceNotices()
    : aliveEveryMs_(static_cast<std::uint32_t>(std::min<std::uint64_t>(platform::serviceWatchdogMicroseconds() / 2000, 0x7fffffff)))
{
}

void ServiceNotices::ready() { platform::notifyServiceManager("READY=1"); }

void ServiceNotices::status(std::size_t done, std::size_t failed, std::size_t installing)
{
    std::string text = "STATUS=" + std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
                       std::to_string(installing) + " installing";
    if (text == status_)
        return;
    status_ = std::move(text);
    platform::notifyServiceManager(status_);
}

void ServiceNotices::alive()
{
    if (aliveEveryMs_ == 0)
        return;
    const std::uint32_t now = platform::clock().tickCount();
    if (aliveSent_ && now - lastAlive_ < aliveEveryMs_)
        return;
    aliveSent_ = true;
    lastAlive_ = now;
    platform::notifyServiceManager("WATCHDOG=1");
}

void ServiceNotices::stopping()
{
    if (stopping_)
        return;
    stopping_ = true;
    platform::notifyServiceManager("STOPPING=1");
}

} // namespace cli
