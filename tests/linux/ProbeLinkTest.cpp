#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "link/ProbeLinkFactory.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/linux/UniqueFd.h"
#include "update/FirmwareInstallation.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

// A virtual probe on an emulated usbfs node, found through udev and reached through libusb-1.0,
// with the process's native services: what the updater does with a real probe on Linux.

using namespace sim::usbfs;

namespace {

// The most that one loader request covers in these tests. The last piece is shorter when the image
// is not a multiple of it.
constexpr std::uint32_t pieceSize = 8192;

struct Model {
    std::uint16_t productId;
    std::string serial;
    bool firmwareInstalled;
};

// GoogleTest finds this by argument-dependent lookup and uses it when it prints a failing
// parameter, in place of a dump of the bytes.
void PrintTo(const Model& model, std::ostream* out)
{
    *out << "product " << model.productId << ", serial " << model.serial
         << (model.firmwareInstalled ? ", firmware installed" : ", erased");
}

// Test names have to be unique within the suite. Product 3 is listed twice, and the installed or
// erased ending is what tells the two apart.
std::string modelName(const ::testing::TestParamInfo<Model>& info)
{
    return "Product" + std::to_string(info.param.productId) + (info.param.firmwareInstalled ? "Installed" : "Erased");
}

// One probe plugged into a fresh testbed.
class AttachedProbe {
public:
    explicit AttachedProbe(const Model& model)
        : config_(sim::modelProbe(model.productId, model.serial, model.firmwareInstalled)), farEnd_(config_),
          device_(testbed_,
                  {.sysName = "1-1", .product = idText(model.productId), .serial = model.serial, .address = 7},
                  farEnd_)
    {
    }

    UsbTestbed& testbed() { return testbed_; }
    UsbfsEmulator& usbfs() { return device_.usbfs; }
    const std::string& node() const { return device_.node; }
    sim::VirtualProbe& probe() { return farEnd_.probe(); }
    const ProbeFarEnd& farEnd() const { return farEnd_; }

    // The one record of the family a listing gives.
    DeviceRecord record()
    {
        // Discovery runs anew on each call, so the record describes the probe as it is listed at
        // that moment. Another count than one throws, which ends the test before it can work on
        // the wrong device.
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        if (probes.size() != 1)
            throw std::runtime_error("expected exactly one probe in the listing");
        return probes.front();
    }

    std::vector<ControlRecord> vendorTransfers() const
    {
        std::vector<ControlRecord> all = device_.usbfs.controlTransfers();
        // Bits 5 and 6 of the request type give its kind, and 0x40 there means vendor. 0x40 and
        // 0xC0 both stay, while a standard request such as 0x80 is dropped, so enumeration traffic
        // does not disturb the comparison.
        std::erase_if(all, [](const ControlRecord& c) { return (c.requestType & 0x60) != 0x40; });
        return all;
    }

private:
    // Members are built in this order, and the later ones need the earlier: the far end takes the
    // configuration, and the device takes the testbed and the far end.
    UsbTestbed testbed_;
    sim::ProbeConfig config_;
    ProbeFarEnd farEnd_;
    EmulatedDevice device_;
};

void expectMessage(const std::function<void()>& operation, const std::string& message)
{
    // Only an HException is caught. Any other exception passes through and fails the test with its
    // own text.
    try {
        operation();
        ADD_FAILURE() << "no HException; expected \"" << message << "\"";
    } catch (const HException& error) {
        EXPECT_EQ(error.message(), message);
    }
}

class ProbeOverUsbfs : public ::testing::TestWithParam<Model> {};

} // namespace

TEST_P(ProbeOverUsbfs, TheCarriedImageGoesInAndVerifies)
{
    const Model& model = GetParam();
    AttachedProbe attached(model);
    const DeviceRecord record = attached.record();
    EXPECT_EQ(record.productId, model.productId);
    EXPECT_EQ(record.serialNumber, model.serial);
    const FirmwareCatalogueEntry* entry = catalogueEntryFor(record);
    ASSERT_NE(entry, nullptr);
    const ImageHeader carried = decodeImageHeader(entry->image);

    {
        // The link lives in this block only. Its end closes the link, which the checks on claims
        // and descriptors after it depend on.
        std::unique_ptr<HDataLink> link = openDeviceLink(record);
        link->setTimeout(5000);
        LoaderInfo before;
        loaderGetInfo(*link, before);
        EXPECT_EQ(before.imagePresent, model.firmwareInstalled ? 1u : 0u);

        loaderConnect(*link, true);
        // The whole range is erased before the first write, and written before the first check. An
        // image of 20000 bytes would go in pieces of 8192, 8192 and 3616, the last one cut by the
        // minimum so that no request runs past the end of the image.
        for (std::uint32_t at = 0; at < entry->imageLength; at += pieceSize)
            loaderEraseMemory(*link, entry->loadAddress + at, std::min(pieceSize, entry->imageLength - at));
        for (std::uint32_t at = 0; at < entry->imageLength; at += pieceSize)
            loaderWriteMemory(*link, entry->loadAddress + at, std::min(pieceSize, entry->imageLength - at), entry->image + at);
        for (std::uint32_t at = 0; at < entry->imageLength; at += pieceSize)
            EXPECT_TRUE(loaderCheckMemory(*link, entry->loadAddress + at, std::min(pieceSize, entry->imageLength - at),
                                          entry->image + at))
                << "piece at " << at;
        loaderDisconnect(*link);
    }
    // Looks into the probe's own memory, so the result does not rest on the loader's check alone.
    EXPECT_TRUE(attached.probe().holdsImage(entry->loadAddress, {entry->image, entry->imageLength}));
    EXPECT_TRUE(attached.farEnd().onBus());

    // The link let go of everything: no URB, no claim, no descriptor.
    EXPECT_EQ(attached.usbfs().urbsInFlight(), 0u);
    EXPECT_FALSE(attached.usbfs().interfaceClaimed(0));
    EXPECT_EQ(attached.testbed().openDescriptors(attached.node()), 0u);
    EXPECT_TRUE(attached.usbfs().unknownRequests().empty());

    // A new link reads the installed version.
    std::unique_ptr<HDataLink> link = openDeviceLink(attached.record());
    link->setTimeout(5000);
    LoaderInfo after;
    loaderGetInfo(*link, after);
    EXPECT_EQ(after.imagePresent, 1u);
    EXPECT_EQ(versionDescription(after.installedHeader), versionDescription(carried));
}

TEST_P(ProbeOverUsbfs, OnlyTheBridgeGetsVendorRequests)
{
    const Model& model = GetParam();
    AttachedProbe attached(model);
    std::unique_ptr<HDataLink> link = openDeviceLink(attached.record());

    std::vector<ControlRecord> expected;
    if (sim::hasFtdiBridge(model.productId)) {
        // Latency timer 1 ms, then the purge of both directions, on the chip's first channel.
        expected = {{0x40, 9, 1, 1, 0}, {0x40, 0, 1, 1, 0}, {0x40, 0, 2, 1, 0}};
        link->purge();
        // An explicit purge repeats the two purge requests but not the latency timer, which is set
        // once on opening.
        expected.insert(expected.end(), {{0x40, 0, 1, 1, 0}, {0x40, 0, 2, 1, 0}});
    }
    // For a model without the bridge the expected list stays empty, so a single vendor request to
    // it fails the test.
    EXPECT_EQ(attached.vendorTransfers(), expected);
}

INSTANTIATE_TEST_SUITE_P(Models, ProbeOverUsbfs,
                         ::testing::Values(Model{16, "HERON001", false}, Model{4, "04020001", false},
                                           Model{3, "TALLIS01", true}, Model{5, "PLOVER01", true},
                                           Model{3, "TALLIS02", false}),
                         modelName);

TEST(ProbeOverUsbfsFailures, AProbeThatNeverAnswersTimesOutWithNothingInFlight)
{
    struct Case {
        Model model;
        std::string message;
        bool readDiscarded; // the bridge completes idle reads with status bytes: nothing to discard
    };
    const Case cases[] = {
        {{16, "HERON001", false}, "read operation timed out", true},
        {{3, "TALLIS01", false}, "hardware error: target JTAG adapter data link read timed out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.productId);
        AttachedProbe attached(c.model);
        // The fault goes in before the link is opened and applies to the information request only,
        // so opening works as usual and the silence begins with the first command.
        attached.probe().faults().inject(sim::Fault::NoReply, sim::always, loaderTagGetInfo);
        std::unique_ptr<HDataLink> link = openDeviceLink(attached.record());
        // libusb waits in real time; keep the wait short.
        link->setTimeout(200);
        LoaderInfo info;
        expectMessage([&] { loaderGetInfo(*link, info); }, c.message);
        EXPECT_EQ(attached.usbfs().urbsDiscarded() > 0, c.readDiscarded);
        EXPECT_EQ(attached.usbfs().urbsInFlight(), 0u);
        // The link outlives its failed command and keeps the node open until it is released here.
        link.reset();
        EXPECT_EQ(attached.testbed().openDescriptors(attached.node()), 0u);
    }
}

TEST(ProbeOverUsbfsFailures, AProbeInUseIsDeviceAlreadyInUse)
{
    for (const Model& model : {Model{16, "HERON001", false}, Model{5, "PLOVER01", false}}) {
        SCOPED_TRACE(model.productId);
        AttachedProbe attached(model);
        const DeviceRecord record = attached.record();

        // Another link of this program holds the probe.
        {
            // This link must be gone before the second half of the test, or the claim made
            // directly on the node would itself be refused.
            std::unique_ptr<HDataLink> first = openDeviceLink(record);
            expectMessage([&] { openDeviceLink(record); }, "device already in use");
        }

        // Another program has claimed its interface.
        platform::linux_backend::UniqueFd other(::open(attached.node().c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(other.valid());
        unsigned int interface = 0;
        ASSERT_EQ(::ioctl(other.get(), USBDEVFS_CLAIMINTERFACE, &interface), 0);
        expectMessage([&] { openDeviceLink(record); }, "device already in use");
        // The one descriptor is the other program's; the refused link closed its own.
        EXPECT_EQ(attached.testbed().openDescriptors(attached.node()), 1u);
    }
}

TEST(ProbeOverUsbfsFailures, AProbeWhoseNodeIsGoneCannotBeOpened)
{
    AttachedProbe attached({16, "HERON001", false});
    DeviceRecord record = attached.record();
    // The rest of the record stays valid and only the path points to a node that was never plugged
    // in. The open counter shows that the probe actually present was not opened in its place.
    record.devicePath = usbfsNode(1, 99);
    expectMessage([&] { openDeviceLink(record); }, "cannot open device driver");
    EXPECT_EQ(attached.usbfs().opens(), 0u);
}

TEST(ProbeOverUsbfsKernelDriver, ABoundSerialDriverGivesWayToTheLinkAndComesBackAfter)
{
    // Kernels with the disconnect-and-claim ioctl, and older ones that only detach.
    for (bool disconnectClaim : {true, false}) {
        SCOPED_TRACE(disconnectClaim ? "disconnect-and-claim" : "disconnect, then claim");
        AttachedProbe attached({3, "TALLIS01", false});
        // The driver is bound before the link opens, because opening is when it has to give way.
        attached.usbfs().bindKernelDriver(0, "ftdi_sio");
        attached.usbfs().setDisconnectClaim(disconnectClaim);
        DeviceRecord device = attached.record();
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(device);
        {
            // The driver stays detached for as long as the link is open. The end of this block
            // closes the link, and only then may the driver be bound again.
            std::unique_ptr<HDataLink> link = openDeviceLink(device);
            EXPECT_EQ(attached.usbfs().kernelDriver(0), "");
            EXPECT_TRUE(attached.usbfs().interfaceClaimed(0));
            FirmwareInstallation(entry, nullptr).run(device, link, true);
        }
        EXPECT_TRUE(attached.probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
        EXPECT_EQ(attached.usbfs().kernelDriver(0), "ftdi_sio");
        // One detach and one attach for the whole installation: the driver does not come back
        // between phases, when it could take the interface from the link.
        EXPECT_EQ(attached.usbfs().kernelDriverDetaches(), 1u);
        EXPECT_EQ(attached.usbfs().kernelDriverAttaches(), 1u);
        EXPECT_FALSE(attached.usbfs().interfaceClaimed(0));
        EXPECT_TRUE(attached.usbfs().unknownRequests().empty());
    }
}

TEST(ProbeOverUsbfsKernelDriver, OnlyAnotherProgramsClaimIsDeviceAlreadyInUse)
{
    for (bool disconnectClaim : {true, false}) {
        SCOPED_TRACE(disconnectClaim ? "disconnect-and-claim" : "disconnect, then claim");
        AttachedProbe attached({5, "PLOVER01", false});
        attached.usbfs().bindKernelDriver(0, "ftdi_sio");
        attached.usbfs().setDisconnectClaim(disconnectClaim);
        const DeviceRecord record = attached.record();

        // Another program took the interface from the serial driver.
        platform::linux_backend::UniqueFd other(::open(attached.node().c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(other.valid());
        if (disconnectClaim) {
            // Zero-filled, this names interface 0 and sets no condition on which driver may be
            // removed. Detaching and claiming happen in one call.
            usbdevfs_disconnect_claim takeOver{};
            ASSERT_EQ(::ioctl(other.get(), USBDEVFS_DISCONNECT_CLAIM, &takeOver), 0);
        } else {
            // The older way takes two calls: the first detaches the driver from interface 0, the
            // second claims the interface. The claim would fail while the driver was still bound.
            usbdevfs_ioctl detach{0, static_cast<int>(USBDEVFS_DISCONNECT), nullptr};
            ASSERT_EQ(::ioctl(other.get(), USBDEVFS_IOCTL, &detach), 0);
            unsigned int interface = 0;
            ASSERT_EQ(::ioctl(other.get(), USBDEVFS_CLAIMINTERFACE, &interface), 0);
        }

        // The interface has no kernel driver at this point, so the refusal comes from the other
        // claim alone.
        expectMessage([&] { openDeviceLink(record); }, "device already in use");
        // Its claim stands; nothing was bound behind its back.
        EXPECT_TRUE(attached.usbfs().interfaceClaimed(0));
        EXPECT_EQ(attached.usbfs().kernelDriver(0), "");
        // A link that fails to open must not hand the interface back to the serial driver, since
        // it was not the one that detached it.
        EXPECT_EQ(attached.usbfs().kernelDriverAttaches(), 0u);
        EXPECT_EQ(attached.testbed().openDescriptors(attached.node()), 1u);
    }
}
