// Firmware packages over the native Linux backend: the real libudev and libusb-1.0 against an
// emulated kernel. A signed package is installed; refused ones never reach an erase.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "cli/CommandLine.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestPackages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace sim::usbfs;
using testsupport::testImage;
using testsupport::testPackageBytes;
using testsupport::writeTempFile;

namespace {

class PackagesOverUsbfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        farEnd = std::make_unique<ProbeFarEnd>(sim::modelProbe(5, "PLOVER01", true));
        device = std::make_unique<EmulatedDevice>(testbed, fake, *farEnd);
    }

    int run(const std::vector<std::string>& arguments) { return testsupport::runCli(arguments, out, err); }

    bool erased() const { return std::ranges::count(farEnd->probe().requestTags(), loaderTagEraseMemory) > 0; }

    UsbTestbed testbed;
    FakeUsbDevice fake{.sysName = "1-2", .product = "0005", .serial = "PLOVER01", .address = 5};
    std::unique_ptr<ProbeFarEnd> farEnd;
    std::unique_ptr<EmulatedDevice> device;
    std::ostringstream out;
    std::ostringstream err;
};

} // namespace

TEST_F(PackagesOverUsbfs, RefusedPackagesEraseNothingAndASignedOneIsInstalled)
{
    // The Plover carries 1.1: a package of 1.0 is older than what it runs.
    const struct {
        const char* name;
        testsupport::PackageSpec spec;
        int status;
    } refused[] = {
        {"unknown key", {.model = "plover", .key = "test-unknown"}, cli::exitPackageUnknownKey},
        {"another model", {.model = "heron"}, cli::exitPackageOtherModel},
        {"older", {.model = "plover", .image = testImage(900, 1, 0)}, cli::exitOlderFirmware},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTempFile("usbfs.qvpkg", testPackageBytes(c.spec));
        EXPECT_EQ(run({"install", "--yes", "--package", path}), c.status) << err.str();
        EXPECT_FALSE(erased());
    }

    const std::vector<std::uint8_t> image = testImage(5000, 1, 2);
    const std::string path = writeTempFile("usbfs.qvpkg", testPackageBytes({.model = "plover", .image = image}));
    EXPECT_EQ(run({"install", "--yes", "--package", path}), cli::exitSuccess) << err.str();
    EXPECT_TRUE(farEnd->probe().holdsImage(firmwareCatalogue()[3].loadAddress, image));
}
