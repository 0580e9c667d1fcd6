#include "UsbTestbed.h"

#include "platform/Platform.h"
#include "tests/support/Waitable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace sim::usbfs;
using testsupport::waitableReady;

namespace {

const std::string probeSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// The native backend's notifications against udev's monitor in the testbed: the tests add a
// device, then announce it with a uevent, as udev's daemon would after its rules.
class UdevDeviceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The testbed announces what it adds; that announcement comes before the subscription.
        testbed.add({.sysName = "1-2", .serial = "HERON001"});
        stream = platform::deviceEvents().subscribe();
        ASSERT_NE(stream, nullptr) << "udev's monitor gives no notifications";
    }

    // Waits (real time) for the stream to wake; what it then holds, all of it.
    platform::DeviceChanges next()
    {
        if (!stream->wait(5000))
            return {};
        platform::DeviceChanges changes = stream->drain();
        // Whatever else the announcement brings is in by now as well.
        while (stream->wait(100)) {
            platform::DeviceChanges more = stream->drain();
            changes.arrivals += more.arrivals;
            changes.removals += more.removals;
        }
        return changes;
    }

    UsbTestbed testbed;
    std::unique_ptr<platform::DeviceEventStream> stream;
};

} // namespace

TEST_F(UdevDeviceEvents, AnnouncedArrivalAndRemovalWakeTheStream)
{
    EXPECT_FALSE(waitableReady(stream->waitable()));
    umockdev_testbed_uevent(testbed.get(), probeSysPath.c_str(), "add");
    platform::DeviceChanges arrival = next();
    EXPECT_EQ(arrival.arrivals, 1u);
    EXPECT_EQ(arrival.removals, 0u);
    EXPECT_FALSE(waitableReady(stream->waitable())) << "drained";

    umockdev_testbed_uevent(testbed.get(), probeSysPath.c_str(), "remove");
    platform::DeviceChanges removal = next();
    EXPECT_EQ(removal.arrivals, 0u);
    EXPECT_EQ(removal.removals, 1u);
}

TEST_F(UdevDeviceEvents, InterfacesAndOtherActionsAreNoChange)
{
    // The probe's interface, which the testbed gave it.
    const std::string interface = probeSysPath + "/1-2:1.0";
    umockdev_testbed_uevent(testbed.get(), interface.c_str(), "add");
    umockdev_testbed_uevent(testbed.get(), probeSysPath.c_str(), "change");
    // The probe's own arrival marks the end of what was sent.
    umockdev_testbed_uevent(testbed.get(), probeSysPath.c_str(), "add");
    platform::DeviceChanges changes = next();
    EXPECT_EQ(changes.arrivals, 1u);
    EXPECT_EQ(changes.removals, 0u);
}

TEST_F(UdevDeviceEvents, EachSubscriptionHearsOnItsOwn)
{
    std::unique_ptr<platform::DeviceEventStream> other = platform::deviceEvents().subscribe();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->waitable(), stream->waitable());
    umockdev_testbed_uevent(testbed.get(), probeSysPath.c_str(), "add");
    EXPECT_EQ(next().arrivals, 1u);
    ASSERT_TRUE(other->wait(5000));
    EXPECT_EQ(other->drain().arrivals, 1u);
}
