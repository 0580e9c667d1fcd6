// The probe link factory's choice of access path, over virtual probes.

#include "WorldFixture.h"

#include "link/ConnectDataLinkWithPseudoZLP.h"
#include "link/Discovery.h"
#include "link/ProbeLinkFactory.h"
#include "link/UsbQuorvexLibusbDataLink.h"
#include "link/UsbQuorvexWinDataLink.h"
#include "link/UsbQuorvexWinUsbDataLink.h"
#include "link/UsbdFtd2xxDataLink.h"
#include "sim/SimDynamicLibraries.h"
#include "sim/SimRights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

namespace {

// Outcomes the cases can tell apart. WrappedNative is the native link inside
// ConnectDataLinkWithPseudoZLP; Native is that same link with nothing around it.
enum class Made { Libusb, WinUsb, WrappedNative, Native };

struct FactoryCase {
    const char* name;
    std::uint16_t productId;
    bool useLibusb;
    bool useWinUsb;
    Made made;
};

class ProbeLinkFactory : public worldtest::WorldFixture {
protected:
    // Plugs in one virtual probe and gets its record through the real listing and selection, as a
    // caller of the factory would. The count is checked with EXPECT because a fatal ASSERT cannot
    // be used in a function that returns a value; the empty record then keeps front() off an empty
    // vector.
    DeviceRecord attach(std::uint16_t productId)
    {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(productId, "04020001", false));
        device.access().libusb.visible = true;
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, productId);
        EXPECT_EQ(probes.size(), 1u);
        return probes.empty() ? DeviceRecord{} : probes.front();
    }
};

class FactoryRule : public ProbeLinkFactory, public ::testing::WithParamInterface<FactoryCase> {};

// The libusb flag wins over the WinUSB flag, and the product id matters only when both are false:
// 16 then gets the wrapped native link and 4 the bare one. BothFlags pins the precedence, since
// product 16 with both flags set must still give libusb.
TEST_P(FactoryRule, MakesTheLinkOfTheFirstRuleThatApplies)
{
    const FactoryCase& c = GetParam();
    std::unique_ptr<UsbQuorvexDataLink> link = createProbeLink(attach(c.productId), c.useLibusb, c.useWinUsb);
    switch (c.made) {
    case Made::Libusb:
        EXPECT_NE(dynamic_cast<UsbQuorvexLibusbDataLink*>(link.get()), nullptr);
        break;
    case Made::WinUsb:
        EXPECT_NE(dynamic_cast<UsbQuorvexWinUsbDataLink*>(link.get()), nullptr);
        break;
    // The braces are needed: without them the jump to the next label would skip the initialisation
    // of these locals, which C++ rejects.
    case Made::WrappedNative: {
        auto* wrapper = dynamic_cast<ConnectDataLinkWithPseudoZLP*>(link.get());
        ASSERT_NE(wrapper, nullptr);
        const UsbQuorvexDataLink& inner = wrapper->wrappedLink();
        // typeid on a reference to a polymorphic object compares the exact dynamic type, so a
        // class derived from the native link would fail here where a dynamic_cast would accept it.
        EXPECT_EQ(typeid(inner), typeid(UsbQuorvexWinDataLink));
        EXPECT_EQ(inner.timeoutMs(), UsbQuorvexWinDataLink::constructionTimeoutMs);
        break;
    }
    case Made::Native:
        const UsbQuorvexDataLink& made = *link;
        EXPECT_EQ(typeid(made), typeid(UsbQuorvexWinDataLink));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryRule,
                         ::testing::Values(FactoryCase{"BothFlags", 16, true, true, Made::Libusb},
                                           FactoryCase{"Libusb", 4, true, false, Made::Libusb},
                                           FactoryCase{"WinUsbForProduct16", 16, false, true, Made::WinUsb},
                                           FactoryCase{"WinUsbForProduct4", 4, false, true, Made::WinUsb},
                                           FactoryCase{"Product16", 16, false, false, Made::WrappedNative},
                                           FactoryCase{"Product4", 4, false, false, Made::Native}),
                         [](const auto& p) { return std::string(p.param.name); });

// Traces the marker down to the transfers on the virtual pipe. Writes of 64 and 128 fill whole
// packets and are followed by a one-byte transfer when the next read comes; 65 is not, and the
// second read after 128 sends no second marker.
TEST_F(ProbeLinkFactory, TheWrapperSendsTheMarkerOverTheProbesPipeExactlyWhereItIsDue)
{
    DeviceRecord record = attach(16);
    sim::VirtualDevice& device = *world.presentDevices().front();
    device.keepHostBytes();
    std::unique_ptr<UsbQuorvexDataLink> link = createProbeLink(record, false, false);
    std::uint8_t bytes[128] = {};
    // The exception is absorbed by messageOf, and the attempt still counts as an In transfer of
    // length 1 in the list below.
    auto readOne = [&] { messageOf([&] { link->read(bytes, 1); }); }; // nothing answers: it times out

    link->write(bytes, 64);
    readOne();
    link->write(bytes, 65);
    readOne();
    link->write(bytes, 128);
    readOne();
    readOne();

    std::vector<std::pair<sim::Pipe, std::uint32_t>> seen;
    for (const sim::TransferRecord& t : device.transfers())
        seen.emplace_back(t.pipe, t.length);
    using P = std::pair<sim::Pipe, std::uint32_t>;
    EXPECT_EQ(seen, (std::vector<P>{P{sim::Pipe::Out, 64}, P{sim::Pipe::Out, 1}, P{sim::Pipe::In, 1},
                                    P{sim::Pipe::Out, 65}, P{sim::Pipe::In, 1},
                                    P{sim::Pipe::Out, 128}, P{sim::Pipe::Out, 1}, P{sim::Pipe::In, 1}, P{sim::Pipe::In, 1}}));
    // The payload is all zeros, so the markers are the only 0xFF bytes: 64 zeros, a marker, 65 +
    // 128 = 193 zeros, a marker, 259 bytes in total.
    std::vector<std::uint8_t> expected(64, 0);
    expected.push_back(0xFF);
    expected.insert(expected.end(), 65 + 128, 0);
    expected.push_back(0xFF);
    EXPECT_EQ(device.hostBytes(), expected);
}

// The link is held as HDataLink, so the reset also shows that deletion through the base type
// reaches the inner link's pipe files.
TEST_F(ProbeLinkFactory, DeletingTheWrapperClosesTheInnerLink)
{
    DeviceRecord record = attach(16);
    std::unique_ptr<HDataLink> link = createProbeLink(record, false, false);
    EXPECT_GT(world.handles().pipeFiles, 0u);
    link.reset();
    EXPECT_EQ(world.handles().pipeFiles, 0u);
    EXPECT_NO_THROW(createProbeLink(record, false, false)) << "the probe is free again";
}

class BusyProbe : public ProbeLinkFactory, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(BusyProbe, RaisesTheNativeMessageAndLeavesNoLink)
{
    DeviceRecord record = attach(GetParam());
    // Must stay in scope to the end of the test, as its hold on the probe is what makes the
    // factory fail. The handle count is taken after it opens, so its own handles are on both sides
    // of the comparison.
    std::unique_ptr<HDataLink> other = openDeviceLink(record); // another program holds it
    const auto handlesBefore = world.openHandles();
    EXPECT_EQ(messageOf([&] { createProbeLink(record, false, false); }), "device already in use");
    EXPECT_EQ(world.openHandles(), handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(Products, BusyProbe, ::testing::Values(std::uint16_t{16}, std::uint16_t{4}),
                         [](const auto& tested) { return "Product" + std::to_string(tested.param); });

// No pipe open attempt after the WinUSB failure proves there was no fallback to the native link.
// In the second half the WinUSB failure is still set, so a fallback from libusb to WinUSB would
// show up as the other message.
TEST_F(ProbeLinkFactory, TriesNoOtherPathWhenTheChosenOneFails)
{
    DeviceRecord record = attach(16);
    world.presentDevices().front()->access().generic.openFailure = platform::GenericUsbFailure::Initialise;
    EXPECT_EQ(messageOf([&] { createProbeLink(record, false, true); }), "cannot initialise WinUSB interface");
    EXPECT_EQ(world.pipeOpenAttempts(), 0u);
    world.libraries().setLibusbMissing(true);
    EXPECT_EQ(messageOf([&] { createProbeLink(record, true, true); }),
              "Cannot install filter device driver - you must be logged in as an Administrator to do this");
    EXPECT_EQ(world.pipeOpenAttempts(), 0u);
}

// The first model of the table a fact holds for.
template <typename Holds>
std::uint16_t productWhere(Holds holds)
{
    auto model = std::ranges::find_if(probeModels, holds);
    return model == probeModels.end() ? 0 : model->productId;
}

TEST_F(ProbeLinkFactory, EachAccessPathOfABridgedAndAWrappedModelOpensItsLinkOrNone)
{
    const std::uint16_t bridged = productWhere([](const ProbeModel& model) { return model.ftdiBridge; });
    const std::uint16_t wrapped = productWhere([](const ProbeModel& model) { return model.pseudoZlp && !model.ftdiBridge; });
    ASSERT_NE(bridged, 0u);
    ASSERT_NE(wrapped, 0u);
    const std::string bridgeOnly =
        "cannot open device driver: a probe behind an FTDI bridge is reached through its maker's driver only";
    struct Case {
        std::uint16_t product;
        ProbeAccess access;
        const char* made; // the link's class, or the message raised
    } cases[] = {
        {bridged, ProbeAccess::Window, "ftdi"},    {bridged, ProbeAccess::Native, "ftdi"},
        {bridged, ProbeAccess::WinUsb, "refused"}, {bridged, ProbeAccess::Libusb, "refused"},
        {wrapped, ProbeAccess::Window, "native"},  {wrapped, ProbeAccess::Native, "wrapped"},
        {wrapped, ProbeAccess::WinUsb, "winusb"},  {wrapped, ProbeAccess::Libusb, "libusb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.made);
        const DeviceRecord record = attach(c.product);
        const auto handlesBefore = world.openHandles();
        if (std::string(c.made) == "refused") {
            EXPECT_EQ(messageOf([&] { openProbeLinkFor(record, c.access); }), bridgeOnly);
            EXPECT_EQ(world.openHandles(), handlesBefore) << "nothing was opened";
        } else {
            std::unique_ptr<HDataLink> link = openProbeLinkFor(record, c.access);
            const HDataLink& made = *link;
            const std::string kind = typeid(made) == typeid(UsbdFtd2xxDataLink)          ? "ftdi"
                                     : typeid(made) == typeid(UsbQuorvexWinDataLink)     ? "native"
                                     : typeid(made) == typeid(ConnectDataLinkWithPseudoZLP) ? "wrapped"
                                     : typeid(made) == typeid(UsbQuorvexWinUsbDataLink)  ? "winusb"
                                     : typeid(made) == typeid(UsbQuorvexLibusbDataLink)  ? "libusb"
                                                                                         : "other";
            EXPECT_EQ(kind, c.made);
        }
        for (sim::VirtualDevice* device : world.presentDevices())
            device->unplug();
    }
}

} // namespace
