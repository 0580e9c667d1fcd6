#include "platform/Platform.h"
#include "platform/Processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        // Leaving the inner scope brings back the outer replacement, not the native clock, so
        // scopes must end in reverse order of their creation.
        EXPECT_EQ(&platform::clock(), &outer);
    }
    EXPECT_EQ(&platform::clock(), nativeClock);
}

TEST(ScopedServices, CoversTheLaterServicesToo)
{
    // Declared outside the block so that it outlives the scope pointing to it.
    struct NoRights final : platform::Rights {
        std::optional<std::uint32_t> versionPlatformId() override { return std::nullopt; }
        bool userIsAdministrator() override { return false; }
    } rights;
    platform::Rights* native = &platform::rights();
    {
        platform::Services replacement;
        replacement.rights = &rights;
        platform::ScopedServices scope(replacement);
        EXPECT_EQ(&platform::rights(), &rights);
    }
    EXPECT_EQ(&platform::rights(), native);
}

// Whichever system starts programs, a line that names none is refused before it is asked.
TEST(SystemProcesses, StartNothingWhereNoProgramIsNamed)
{
    const std::vector<std::string> unnamed[] = {{}, {""}, {"", "--copies"}};
    for (const std::vector<std::string>& arguments : unnamed) {
        std::string error;
        EXPECT_FALSE(platform::systemProcesses().start(arguments, {}, error));
        EXPECT_EQ(error, "no program given");
    }
}
