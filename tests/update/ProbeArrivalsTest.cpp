// Which probes of a listing have just been plugged in, as watch asks it listing after listing.

#include "update/ProbeArrivals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DeviceRecord probe(const std::string& serial, const std::string& path)
{
    return DeviceRecord{0x7A11, 16, serial, "", path, ""};
}

std::vector<std::string> pathsOf(const std::vector<DeviceRecord>& probes)
{
    std::vector<std::string> paths;
    for (const DeviceRecord& record : probes)
        paths.push_back(record.devicePath);
    return paths;
}

using Paths = std::vector<std::string>;

} // namespace

TEST(ProbeArrivals, TheFirstListingBringsEveryProbeAndTheSameListingNone)
{
    ProbeArrivals arrivals;
    const std::vector<DeviceRecord> listing{probe("H1", "a"), probe("", "b"), probe("", "c")};
    EXPECT_EQ(pathsOf(arrivals.update(listing, 0)), (Paths{"a", "b", "c"}));
    EXPECT_EQ(pathsOf(arrivals.update(listing, 100)), Paths{});
    // A new probe beside them, and one gone.
    EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a"), probe("", "c"), probe("H2", "d")}, 200)), (Paths{"d"}));
}

TEST(ProbeArrivals, AHandoverDuringItsJobIsTheSameProbeAndPluggingItInAgainLaterIsNot)
{
    ProbeArrivals arrivals(5000);
    ASSERT_EQ(arrivals.update({probe("H1", "a")}, 0).size(), 1u);
    arrivals.jobStarted(probe("H1", "a"));
    // Off the bus for its loader, back under another path.
    EXPECT_EQ(pathsOf(arrivals.update({}, 1000)), Paths{});
    EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a2")}, 3500)), Paths{});
    arrivals.jobEnded(probe("H1", "a2"), 6000, true);
    // Starting its new firmware may take it off the bus once more: still the same probe.
    EXPECT_EQ(pathsOf(arrivals.update({}, 7000)), Paths{});
    EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a3")}, 8000)), Paths{});
    // Pulled out and plugged in again once that time is over: a new arrival.
    EXPECT_EQ(pathsOf(arrivals.update({}, 12000)), Paths{});
    EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a3")}, 13000)), (Paths{"a3"}));
}

TEST(ProbeArrivals, AProbeBackFromItsHandoverThatNoListingSawIsItsJobsOnceTheJobEnds)
{
    // The job found its probe under the new path between two listings; the next listing comes
    // after the job ended, failed or done, and after the settling time.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        ProbeArrivals arrivals(5000);
        arrivals.update({probe("H1", "a")}, 0);
        arrivals.jobStarted(probe("H1", "a"));
        EXPECT_EQ(pathsOf(arrivals.update({}, 1000)), Paths{});
        arrivals.jobEnded(probe("H1", "a2"), 4000, installed);
        EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a2")}, 10000)), Paths{});
        // Pulled out and plugged in again: an arrival.
        EXPECT_EQ(pathsOf(arrivals.update({}, 11000)), Paths{});
        EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a3")}, 12000)), (Paths{"a3"}));
    }
}

TEST(ProbeArrivals, AProbeWhoseJobFailedMayBePluggedInAgainAtOnce)
{
    ProbeArrivals arrivals(5000);
    arrivals.update({probe("H1", "a")}, 0);
    arrivals.jobStarted(probe("H1", "a"));
    arrivals.jobEnded(probe("H1", "a"), 1000, false);
    EXPECT_EQ(pathsOf(arrivals.update({}, 1100)), Paths{});
    EXPECT_EQ(pathsOf(arrivals.update({probe("H1", "a")}, 1200)), (Paths{"a"}));
}

TEST(ProbeArrivals, WithoutSerialNumbersOnlyThePathTellsProbesApart)
{
    ProbeArrivals arrivals;
    arrivals.update({probe("", "a")}, 0);
    arrivals.jobStarted(probe("", "a"));
    // Another probe without a serial number is not the one busy at "a".
    EXPECT_EQ(pathsOf(arrivals.update({probe("", "a"), probe("", "b")}, 100)), (Paths{"b"}));
}

TEST(ProbeArrivals, WithoutSerialNumberTheHandoverToAnotherPathAtTheSamePortIsTheSameJob)
{
    // Paths "<port>/<device number>", as a kernel numbers a device anew each time it enumerates.
    ProbeArrivals arrivals(5000, [](const DeviceRecord& record) {
        return record.devicePath.substr(0, record.devicePath.find('/'));
    });
    ASSERT_EQ(arrivals.update({probe("", "1-2/5")}, 0).size(), 1u);
    arrivals.jobStarted(probe("", "1-2/5"));
    EXPECT_EQ(pathsOf(arrivals.update({}, 100)), Paths{});
    // Back in its loader; beside it another probe without a serial number, at another port.
    EXPECT_EQ(pathsOf(arrivals.update({probe("", "1-2/6"), probe("", "1-3/7")}, 200)), (Paths{"1-3/7"}));
    arrivals.jobEnded(probe("", "1-2/6"), 300, true);
    // Pulled out and plugged in again once its job has ended: an arrival.
    EXPECT_EQ(pathsOf(arrivals.update({probe("", "1-3/7")}, 400)), Paths{});
    EXPECT_EQ(pathsOf(arrivals.update({probe("", "1-2/8"), probe("", "1-3/7")}, 500)), (Paths{"1-2/8"}));
}
