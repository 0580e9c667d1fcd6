#pragma once

// The command-line updater over the native Linux backend (the real libudev and libusb-1.0
// against an emulated kernel), with one Plover on it.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "loader/LoaderProtocol.h"
#include "tests/support/CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class CommandsOverUsbfs : public ::testing::Test {
protected:
    // A Plover running the carried image; `damageBody` changes one byte of the image's body.
    void plugIn(bool firmware, bool damageBody)
    {
        sim::ProbeConfig config = sim::modelProbe(5, "PLOVER01", firmware);
        if (damageBody)
            config.installedImage.at(config.installedImage.size() / 2) ^= 0x5A;
        farEnd = std::make_unique<sim::usbfs::ProbeFarEnd>(config);
        device = std::make_unique<sim::usbfs::EmulatedDevice>(testbed, fake, *farEnd);
    }

    int run(const std::vector<std::string>& arguments) { return testsupport::runCli(arguments, out, err); }

    bool erasedOrWritten() const
    {
        const std::vector<std::uint8_t> tags = farEnd->probe().requestTags();
        return std::ranges::count(tags, loaderTagEraseMemory) + std::ranges::count(tags, loaderTagWriteMemory) > 0;
    }

    sim::usbfs::UsbTestbed testbed;
    sim::usbfs::FakeUsbDevice fake{.sysName = "1-2", .product = "0005", .serial = "PLOVER01", .address = 5};
    std::unique_ptr<sim::usbfs::ProbeFarEnd> farEnd;
    std::unique_ptr<sim::usbfs::EmulatedDevice> device;
    std::ostringstream out;
    std::ostringstream err;
};
