// verify, install's skip of a current image, and doctor over the native Linux backend: the real
// libudev and libusb-1.0 against an emulated kernel.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

using namespace sim::usbfs;

namespace {

constexpr std::size_t ploverRow = 3;

class CommandsOverUsbfs : public ::testing::Test {
protected:
    // A Plover running the carried image; `damageBody` changes one byte of the image's body.
    void plugIn(bool firmware, bool damageBody)
    {
        sim::ProbeConfig config = sim::modelProbe(5, "PLOVER01", firmware);
        if (damageBody)
            config.installedImage.at(config.installedImage.size() / 2) ^= 0x5A;
        farEnd = std::make_unique<ProbeFarEnd>(config);
        device = std::make_unique<EmulatedDevice>(testbed, fake, *farEnd);
    }

    int run(const std::vector<std::string>& arguments)
    {
        out.str("");
        err.str("");
        cli::ParsedArguments parsed = cli::parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        std::istringstream in;
        cli::Console console{out, err, in, false};
        return cli::runCommand(parsed.options, console);
    }

    bool erasedOrWritten() const
    {
        const std::vector<std::uint8_t> tags = farEnd->probe().requestTags();
        return std::ranges::count(tags, loaderTagEraseMemory) + std::ranges::count(tags, loaderTagWriteMemory) > 0;
    }

    UsbTestbed testbed;
    FakeUsbDevice fake{.sysName = "1-2", .product = "0005", .serial = "PLOVER01", .address = 5};
    std::unique_ptr<ProbeFarEnd> farEnd;
    std::unique_ptr<EmulatedDevice> device;
    std::ostringstream out;
    std::ostringstream err;
};

} // namespace

TEST_F(CommandsOverUsbfs, ADamagedBodyLooksFineToInfoDiffersToVerifyAndIsInstalledWithoutForce)
{
    plugIn(true, true);
    EXPECT_EQ(run({"info"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("Installed firmware: 1.1 - Built: 14 June 2006 16:56:46\n"), std::string::npos) << out.str();
    EXPECT_EQ(run({"verify"}), cli::exitImageDiffers) << err.str();
    EXPECT_NE(out.str().find("differs from the carried firmware"), std::string::npos) << out.str();
    EXPECT_FALSE(erasedOrWritten());

    EXPECT_EQ(run({"install", "--yes"}), cli::exitSuccess) << err.str();
    const FirmwareCatalogueEntry& entry = firmwareCatalogue()[ploverRow];
    EXPECT_TRUE(farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    EXPECT_EQ(run({"verify"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 holds the carried firmware 1.1"), std::string::npos) << out.str();
    EXPECT_EQ(device->usbfs.urbsInFlight(), 0u);
    EXPECT_EQ(testbed.openDescriptors(device->node), 0u);
}

TEST_F(CommandsOverUsbfs, InstallLeavesAProbeHoldingTheCarriedImageAlone)
{
    plugIn(true, false);
    EXPECT_EQ(run({"install", "--yes"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("holds the carried firmware 1.1 - Built: 14 June 2006 16:56:46 already"), std::string::npos)
        << out.str();
    EXPECT_FALSE(erasedOrWritten());
    EXPECT_EQ(std::ranges::count(farEnd->probe().requestTags(), loaderTagCheckMemory), 1);
}

TEST_F(CommandsOverUsbfs, DoctorFindsNoProbe)
{
    EXPECT_EQ(run({"doctor"}), cli::exitNoProbe);
    EXPECT_NE(out.str().find("No Quorvex probe is on the bus."), std::string::npos) << out.str();
}

TEST_F(CommandsOverUsbfs, DoctorNamesTheKernelDriverOnInterfaceZeroAndAProbeWithoutFirmware)
{
    plugIn(false, false);
    GError* error = nullptr;
    const std::string interfaceRecord = "P: " + UsbTestbed::sysPath(fake).substr(4) + "/1-2:1.0\n" +
                                        "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\nE: DRIVER=ftdi_sio\n"
                                        "L: driver=../../../../../../bus/usb/drivers/ftdi_sio\n"
                                        "A: bInterfaceNumber=00\n";
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed.get(), interfaceRecord.c_str(), &error))
        << (error ? error->message : "");
    EXPECT_EQ(run({"doctor"}), cli::exitProbeUnreadable);
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 at 1-2: a kernel driver holds its interface 0.\n"
                             "  Evidence: interface 0 is bound to the kernel driver ftdi_sio.\n"
                             "  To do: Nothing: it is detached when the probe is opened."),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01: it is in its loader with no firmware."), std::string::npos)
        << out.str();
}

TEST_F(CommandsOverUsbfs, DoctorNamesAnotherProcessHoldingTheProbe)
{
    plugIn(true, false);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int node = open(device->node.c_str(), O_RDWR);
        const char told = node >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &told, 1);
        sleep(30);
        _exit(0);
    }
    close(ready[1]);
    char told = 0;
    ASSERT_EQ(read(ready[0], &told, 1), 1);
    close(ready[0]);
    ASSERT_EQ(told, 'y');

    run({"doctor"});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 at 1-2: another process holds the probe.\n  Evidence: open on " +
                             device->node + ": " + std::to_string(child)),
              std::string::npos)
        << out.str();
}

namespace {

// The system's generic USB driver, counting the devices opened through it.
class CountingGenericUsb final : public platform::GenericUsb {
public:
    explicit CountingGenericUsb(platform::GenericUsb& inner) : inner_(inner) {}
    platform::GenericUsbOpenResult open(const std::string& devicePath) override
    {
        ++opens;
        return inner_.open(devicePath);
    }
    int opens = 0;

private:
    platform::GenericUsb& inner_;
};

} // namespace

TEST_F(CommandsOverUsbfs, AccessWinUsbInstallsThroughTheGenericDriverOverUsbfs)
{
    fake.product = "0010";
    fake.serial = "HERON001";
    // Without firmware: the loader answers the first connect, no hand-over.
    farEnd = std::make_unique<ProbeFarEnd>(sim::modelProbe(16, "HERON001", false));
    device = std::make_unique<EmulatedDevice>(testbed, fake, *farEnd);
    CountingGenericUsb generic(*platform::nativeServices().genericUsb);
    platform::ScopedServices services(platform::Services{.genericUsb = &generic});

    EXPECT_EQ(run({"install", "--yes", "--access", "winusb"}), cli::exitSuccess) << err.str();
    const FirmwareCatalogueEntry& entry = *catalogueEntryFor({quorvexVendorId, 16, "HERON001", "", "", ""});
    EXPECT_TRUE(farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    EXPECT_GE(generic.opens, 1);
    EXPECT_EQ(device->usbfs.urbsInFlight(), 0u);
    EXPECT_EQ(testbed.openDescriptors(device->node), 0u);
}
