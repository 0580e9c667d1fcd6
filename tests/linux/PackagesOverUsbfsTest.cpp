// Firmware packages over the native Linux backend: the real libudev and libusb-1.0 against an
// emulated kernel. A signed package is installed; refused ones never reach an erase.

#include "CommandsOverUsbfs.h"

#include "cli/CommandLine.h"
#include "firmware/Catalogue.h"
#include "sim/SampleProbes.h"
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

// Every model from the table, each alone on the bus in its loader: a signed package of its own is
// installed through the native backend, whatever link the model's probes are reached by.
TEST_F(CommandsOverUsbfs, ASignedPackageOfEveryModelIsInstalled)
{
    unsigned port = 3; // a port of its own each: the emulated bus keeps a device's node
    for (const sim::SampleProbe& model : sim::sampleProbes) {
        SCOPED_TRACE(model.name);
        ++port;
        char product[5];
        std::snprintf(product, sizeof product, "%04x", model.productId);
        sim::usbfs::FakeUsbDevice unit{
            .sysName = "1-" + std::to_string(port), .product = product, .serial = model.serial, .address = port};
        sim::usbfs::ProbeFarEnd probe(sim::modelProbe(model.productId, model.serial, false));
        const sim::usbfs::EmulatedDevice plugged(testbed, unit, probe);
        const std::vector<std::uint8_t> image = testImage(4000, 1, 2);
        const std::string path =
            writeTempFile("usbfs-model.qvpkg", testPackageBytes({.model = model.name, .image = image}));
        out.str("");
        err.str("");
        // The emulated bus keeps the units before it, in their loaders, so the unit is named.
        EXPECT_EQ(run({"install", "--yes", "--serial", model.serial, "--package", path}), cli::exitSuccess) << err.str();
        EXPECT_TRUE(probe.probe().holdsImage(firmwareCatalogue()[model.catalogueRow].loadAddress, image));
    }
}
