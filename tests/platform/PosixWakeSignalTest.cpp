// The pipe form of the wake signal, with a raise from another thread landing inside lower().
// This program puts its own read() in front of the C library's, so that such a raise can be
// made to land at one exact point: just before lower() takes the bytes out of the pipe.
#include "platform/WakeSignal.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The signal whose read end gets a raise before its next read(), once; null when none is due.
platform::WakeSignal* raiseBeforeRead = nullptr;

bool readable(const platform::WakeSignal& signal)
{
    pollfd watched{signal.waitable(), POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (raiseBeforeRead && fd == raiseBeforeRead->waitable()) {
        platform::WakeSignal* signal = raiseBeforeRead;
        raiseBeforeRead = nullptr;
        signal->raise(); // as another thread would, between lowering and draining
    }
    return next(fd, buffer, count);
}

TEST(PosixWakeSignal, ARaiseThatLandsInsideLowerLeavesLaterRaisesVisible)
{
    for (const bool raisedBefore : {false, true}) {
        platform::WakeSignal signal;
        ASSERT_TRUE(signal.valid());
        if (raisedBefore)
            signal.raise();
        raiseBeforeRead = &signal;
        signal.lower();
        ASSERT_EQ(raiseBeforeRead, nullptr) << "lower() reads the pipe";

        // Whatever the lowering left, the owner has taken the changes after it; the next change
        // must wake the loop that watches the signal.
        signal.raise();
        EXPECT_TRUE(readable(signal)) << "raised before: " << raisedBefore;
        EXPECT_TRUE(signal.wait(0)) << "raised before: " << raisedBefore;
        signal.lower();
        EXPECT_FALSE(readable(signal)) << "raised before: " << raisedBefore;
    }
}

TEST(PosixWakeSignal, RaisingIsSeenUntilLowered)
{
    platform::WakeSignal signal;
    ASSERT_TRUE(signal.valid());
    EXPECT_FALSE(signal.wait(0));
    signal.raise();
    signal.raise();
    EXPECT_TRUE(signal.wait(10));
    EXPECT_TRUE(readable(signal));
    signal.lower();
    EXPECT_FALSE(readable(signal));
    EXPECT_FALSE(signal.wait(10));
}
