// Firmware packages over the native Linux backend: the real libudev and libusb-1.0 against an
// emulated kernel. A signed package is installed; refused ones never reach an erase.

#include "CommandsOverUsbfs.h"

#include "cli/CommandLine.h"
#include "firmware/Catalogue.h"
#include "tests/support/TestPackages.h"

using testsupport::testImage;
using testsupport::testPackageBytes;
using testsupport::writeTempFile;

TEST_F(CommandsOverUsbfs, RefusedPackagesEraseNothingAndASignedOneIsInstalled)
{
    plugIn(true, false);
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
        EXPECT_FALSE(erasedOrWritten());
    }

    const std::vector<std::uint8_t> image = testImage(5000, 1, 2);
    const std::string path = writeTempFile("usbfs.qvpkg", testPackageBytes({.model = "plover", .image = image}));
    EXPECT_EQ(run({"install", "--yes", "--package", path}), cli::exitSuccess) << err.str();
    EXPECT_TRUE(farEnd->probe().holdsImage(firmwareCatalogue()[3].loadAddress, image));
}
