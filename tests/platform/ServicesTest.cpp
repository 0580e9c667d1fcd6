#include "platform/Platform.h"

#include <gtest/gtest.h>

TEST(ScopedServices, ReplacesOnlyWhatItIsGivenAndRestoresOnExit)
{
    platform::Clock* nativeClock = &platform::clock();
    platform::PipeFiles* nativePipes = &platform::pipeFiles();
    platform::VirtualClock outer;
    platform::VirtualClock inner;
    {
        platform::ScopedServices a({&outer, nullptr, nullptr});
        EXPECT_EQ(&platform::clock(), &outer);
        EXPECT_EQ(&platform::pipeFiles(), nativePipes);
        {
            platform::ScopedServices b({&inner, nullptr, nullptr});
            EXPECT_EQ(&platform::clock(), &inner);
        }
        EXPECT_EQ(&platform::clock(), &outer);
    }
    EXPECT_EQ(&platform::clock(), nativeClock);
}
