// The signal as a pipe: raised while a byte waits in it.
#include "platform/WakeSignal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

bool makeNonBlockingAndPrivate(int fd)
{
    const int status = fcntl(fd, F_GETFL);
    const int descriptor = fcntl(fd, F_GETFD);
    return status >= 0 && descriptor >= 0 && fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

} // namespace

WakeSignal::WakeSignal()
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    if (!makeNonBlockingAndPrivate(readEnd_) || !makeNonBlockingAndPrivate(writeEnd_)) {
        close(readEnd_);
        close(writeEnd_);
        readEnd_ = writeEnd_ = -1;
    }
}

WakeSignal::~WakeSignal()
{
    if (readEnd_ >= 0) {
        close(readEnd_);
        close(writeEnd_);
    }
}

bool WakeSignal::valid() const { return readEnd_ >= 0; }

void WakeSignal::raise()
{
    if (raised_.exchange(true))
        return;
    const char byte = 1;
    // A full pipe is ready already; nothing else can fail on a valid pipe.
    [[maybe_unused]] ssize_t written = write(writeEnd_, &byte, 1);
}

void WakeSignal::lower()
{
    // Emptied before the flag is cleared: a raise that wrote after the flag was cleared must keep
    // its byte, or the flag would stay set over an empty pipe and swallow every later raise. A
    // raise that lands before the clearing is taken by the owner after this returns.
    char bytes[64];
    while (read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    raised_.store(false);
}

EventWaitable WakeSignal::waitable() const { return readEnd_; }

bool WakeSignal::wait(std::uint32_t timeoutMs) const { return waitReadable(readEnd_, timeoutMs); }

bool waitReadable(int fd, std::uint32_t timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::clamp<long long>(ceil<milliseconds>(deadline - steady_clock::now()).count(), 0,
                                                std::numeric_limits<int>::max());
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR || left <= 0)
            return false;
    }
}

} // namespace platform
