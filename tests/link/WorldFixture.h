#pragma once

// A virtual world serving the seam for one test, which must give back every handle it took.

#include "link/DeviceRecord.h"
#include "link/HException.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace worldtest {

class WorldFixture : public ::testing::Test {
protected:
    sim::VirtualWorld world;
    platform::ScopedServices scope{world.services()};

    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u) << "a test left a handle open";
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // The record discovery makes for a device.
    static DeviceRecord recordOf(const sim::VirtualDevice& device, std::uint16_t productId, const std::string& serial)
    {
        return DeviceRecord{0x7A11, productId, serial, "", device.devicePath(), device.driverKey()};
    }

    static std::string messageOf(const std::function<void()>& action) { return testsupport::messageOf(action); }
};

} // namespace worldtest
