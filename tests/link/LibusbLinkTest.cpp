// The libusb link over the virtual libusb 0.1, with the filter installation between its searches.

#include "WorldFixture.h"

#include "link/UsbQuorvexLibusbDataLink.h"
#include "loader/LoaderProtocol.h"
#include "sim/SimDynamicLibraries.h"
#include "sim/SimRights.h"
#include "sim/VirtualLibusb.h"

#include <gtest/gtest.h>

namespace {

using platform::UsbPipeType;

// The three texts tell apart where construction gave up: a probe was found but its set-up failed
// in the first search, no probe matched even after the filter installation, or the installation
// was needed without administrator rights. The tests compare whole messages, so a changed wording
// in the link has to be repeated here.
const std::string initialiseMessage = "Cannot initialise LibUSB, check that it has been installed.";
const std::string notFoundMessage = "cannot open LibUsb driver - try re-connecting the USB device";
const std::string adminMessage =
    "Cannot install filter device driver - you must be logged in as an Administrator to do this";

class LibusbLink : public worldtest::WorldFixture {
protected:
    // The probe is product 16 without installed firmware. With visible false the library does not
    // list it until the filter is installed, which steers the constructor past its first search.
    sim::VirtualDevice& addProbe(const std::string& serial, bool visible = true)
    {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, serial, false));
        device.access().libusb.visible = visible;
        return device;
    }
    sim::LibusbFace& libusbOf(sim::VirtualDevice& device) { return device.access().libusb; }
};

// A and B differ only in their serials, so the model alone cannot decide. Open handles are counted
// over the whole library: a handle left open on A would make the count 2 even though only B is
// claimed.
TEST_F(LibusbLink, OfTwoProbesOfOneModelOpensTheOneWithTheSerial)
{
    sim::VirtualDevice& first = addProbe("A");
    sim::VirtualDevice& second = addProbe("B");
    UsbQuorvexLibusbDataLink link(recordOf(second, 16, "B"));
    EXPECT_TRUE(libusbOf(second).claimed);
    EXPECT_EQ(libusbOf(second).configurationsSet, std::vector<int>{1});
    EXPECT_FALSE(libusbOf(first).claimed);
    EXPECT_EQ(world.libusb().openHandles(), 1u) << "the other probe was closed again";
    EXPECT_EQ(link.timeoutMs(), 10000);
    EXPECT_EQ(link.secondTimeoutMs(), 10000);
}

// Probe X is attached first, so a serial left over from reading it would be compared for the
// unnamed probe too and spoil the match with the empty serial in the record. A string index of 0
// means in USB that the device has no such string.
TEST_F(LibusbLink, ADeviceWithoutSerialStringMatchesAnEmptySerialWhateverCameBefore)
{
    addProbe("X");
    sim::VirtualDevice& unnamed = addProbe("Y");
    libusbOf(unnamed).serialIndex = 0;
    UsbQuorvexLibusbDataLink link(recordOf(unnamed, 16, ""));
    EXPECT_TRUE(libusbOf(unnamed).claimed);
}

// A failed read is no reason to pass the device over: it counts as an empty serial, which here
// equals the empty serial of the record.
TEST_F(LibusbLink, AnUnreadableSerialStringReadsAsEmpty)
{
    sim::VirtualDevice& probe = addProbe("S");
    libusbOf(probe).serialReadFails = true;
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, ""));
    EXPECT_TRUE(libusbOf(probe).claimed);
}

// The expected values are whole endpoint addresses, with bit 7 set for the in direction, as the
// link reports them.
struct EndpointCase {
    const char* name;
    std::vector<sim::Endpoint> endpoints;
    int in;
    int out;
};

class LibusbEndpoints : public LibusbLink, public ::testing::WithParamInterface<EndpointCase> {};

// The endpoints are replaced before the link is built, and each direction is then judged
// separately.
TEST_P(LibusbEndpoints, AreTheFirstOfEachDirectionInDescriptorOrder)
{
    sim::VirtualDevice& probe = addProbe("S");
    probe.access().endpoints = GetParam().endpoints;
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    EXPECT_EQ(link.inEndpoint(), GetParam().in);
    EXPECT_EQ(link.outEndpoint(), GetParam().out);
}

// A direction that has no endpoint falls back to its default, 0x81 for in and 0x02 for out, so
// OnlyIn gives 0x83 and 0x02. In TypeNotLookedAt the interrupt endpoint 0x84 wins over the bulk
// endpoint 0x81 because it stands first, and 0x05 is taken as the first address without bit 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibusbEndpoints,
    ::testing::Values(EndpointCase{"OutThenIn", {{0x01, UsbPipeType::Bulk}, {0x82, UsbPipeType::Bulk}}, 0x82, 0x01},
                      EndpointCase{"OnlyIn", {{0x83, UsbPipeType::Bulk}}, 0x83, 0x02},
                      EndpointCase{"None", {}, 0x81, 0x02},
                      EndpointCase{"TypeNotLookedAt",
                                   {{0x84, UsbPipeType::Interrupt}, {0x81, UsbPipeType::Bulk}, {0x05, UsbPipeType::Isochronous}},
                                   0x84, 0x05}),
    [](const auto& p) { return std::string(p.param.name); });

// The two rounds cover a configuration with no interface at all and one whose single interface has
// no settings. Indexing into either list without checking its size would read past the end.
TEST_F(LibusbLink, AConfigurationWithoutInterfaceOrSettingGivesTheDefaultEndpoints)
{
    sim::VirtualDevice& probe = addProbe("S");
    for (auto interfaces : {std::vector<std::vector<std::vector<sim::Endpoint>>>{},
                            std::vector<std::vector<std::vector<sim::Endpoint>>>{{}}}) {
        // The value 7 shows that the number handed to the library comes from the descriptor and is
        // neither a fixed 1 nor an index. The same probe serves both rounds, so its list of set
        // configurations grows and the check looks at the last entry.
        libusbOf(probe).configurations = std::vector<sim::UsbConfiguration>{{7, interfaces}};
        UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
        EXPECT_EQ(link.inEndpoint(), 0x81);
        EXPECT_EQ(link.outEndpoint(), 0x02);
        EXPECT_EQ(libusbOf(probe).configurationsSet.back(), 7);
    }
}

// One request and one reply make two transfers, out on 0x02 and then in on 0x81. The timeout is
// changed after construction, so the 60000 on the read shows that it is looked up per transfer and
// not kept from the 10000 set at the start.
TEST_F(LibusbLink, CarriesTheLoaderProtocolWithItsTimeout)
{
    sim::VirtualDevice& probe = addProbe("S");
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    link.setTimeout(60000);
    LoaderInfo info;
    loaderGetInfo(link, info);
    EXPECT_EQ(info.imagePresent, 0u);
    const auto& transfers = libusbOf(probe).transfers;
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].endpoint, 0x02);
    EXPECT_EQ(transfers[0].result, loaderRequestSize);
    EXPECT_EQ(transfers[1].endpoint, 0x81);
    EXPECT_EQ(transfers[1].timeoutMs, 60000);
}

// The read asks for 100 bytes and gets 40, and the link does not go on to fill the rest. The pipe
// link in its own tests does continue after a short completion, so callers cannot expect the same
// of both.
TEST_F(LibusbLink, AShortBulkReadIsReturnedAsItIs)
{
    sim::VirtualDevice& probe = addProbe("S");
    probe.limitReadCompletion(40);
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    // The probe sends nothing unasked, so a complete request, the tag and four magic bytes, must
    // come before the read.
    const std::uint8_t request[5] = {loaderTagGetInfo, loaderMagic[0], loaderMagic[1], loaderMagic[2], loaderMagic[3]};
    ASSERT_EQ(link.write(request, 5), 5);
    std::uint8_t reply[100];
    EXPECT_EQ(link.read(reply, 100), 40);
}

// The same failure reaches the caller in two ways: read and write turn a negative result into an
// exception, while the packet calls hand it back.
TEST_F(LibusbLink, NegativeResultsRaiseOnlyInReadAndWrite)
{
    sim::VirtualDevice& probe = addProbe("S");
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(messageOf([&] { link.read(buffer, 8); }), "read operation failed") << "nothing comes: time-out";
    EXPECT_LT(link.readPacket(buffer, 8), 0);
    // Two failures are armed because write and writePacket each use up one.
    probe.failWrites(2);
    EXPECT_EQ(messageOf([&] { link.write(buffer, 8); }), "write operation failed");
    EXPECT_LT(link.writePacket(buffer, 8), 0);
}

// With 5 added to each count the library says 10 for a write of 5 and 13 for a read of 8. Passing
// that on would make a caller believe in bytes beyond its own buffer. The write comes first
// because it brings about the reply that the read collects.
TEST_F(LibusbLink, APacketCountAboveTheLengthIsCutToTheLength)
{
    sim::VirtualDevice& probe = addProbe("S");
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    libusbOf(probe).overReport = 5;
    const std::uint8_t request[5] = {loaderTagGetInfo, loaderMagic[0], loaderMagic[1], loaderMagic[2], loaderMagic[3]};
    EXPECT_EQ(link.writePacket(request, 5), 5);
    EXPECT_EQ(libusbOf(probe).transfers.back().result, 10) << "the library did over-report";
    std::uint8_t reply[8] = {};
    EXPECT_EQ(link.readPacket(reply, 8), 8);
    EXPECT_EQ(libusbOf(probe).transfers.back().result, 13);
}

// Endpoint 2 becomes 0x82, so callers give the bare number. What the read returns is left
// unchecked, since only the address matters here. Both reset calls arrive at the library, hence
// the count of 2.
TEST_F(LibusbLink, ReadEndpointSetsBitSevenAndResetAsksTheLibrary)
{
    sim::VirtualDevice& probe = addProbe("S");
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    std::uint8_t buffer[8];
    link.readEndpoint(2, buffer, 8);
    EXPECT_EQ(libusbOf(probe).transfers.back().endpoint, 0x82);
    EXPECT_EQ(link.reset(), 0);
    link.resetDevice();
    EXPECT_EQ(libusbOf(probe).resets, 2u);
}

// The link is deleted through its interface type, which works only while HIOInterface has a
// virtual destructor. The inner block ends the link before the counts are looked at.
TEST_F(LibusbLink, DestroyingReleasesTheInterfaceAndClosesTheHandle)
{
    sim::VirtualDevice& probe = addProbe("S");
    {
        std::unique_ptr<HIOInterface> link = std::make_unique<UsbQuorvexLibusbDataLink>(recordOf(probe, 16, "S"));
        EXPECT_EQ(world.handles().libraries, 1u);
    }
    EXPECT_EQ(libusbOf(probe).releases, 1u);
    EXPECT_FALSE(libusbOf(probe).claimed);
    EXPECT_EQ(world.libusb().openHandles(), 0u);
    EXPECT_EQ(world.handles().libraries, 0u) << "the last link gone, the library's load goes too";
}

// Nothing is kept between two links: the second one loads the library and initialises it again
// instead of reusing what the first had bound.
TEST_F(LibusbLink, BindsAnewForEveryConstruction)
{
    sim::VirtualDevice& probe = addProbe("S");
    {
        UsbQuorvexLibusbDataLink first(recordOf(probe, 16, "S"));
    }
    {
        UsbQuorvexLibusbDataLink second(recordOf(probe, 16, "S"));
    }
    EXPECT_EQ(world.libusb().initCalls(), 2u);
    EXPECT_EQ(world.libraries().loadRequests(), (std::vector<std::string>(2, platform::libusb0LibraryName)));
}

// Probes seen by libusb from the start whose set-up fails in the first search.
struct FirstAttemptCase {
    const char* name;
    std::function<void(sim::DeviceAccess&)> arrange;
};

class LibusbFirstAttempt : public LibusbLink, public ::testing::WithParamInterface<FirstAttemptCase> {};

// The rights are granted on purpose. Without them an attempted installation would stop at the
// administrator check and leave the same empty lists, so the test would prove nothing about the
// decision not to install.
TEST_P(LibusbFirstAttempt, ReportsThatLibusbCannotBeInitialisedAndInstallsNothing)
{
    world.rights().administrator = true;
    sim::VirtualDevice& probe = addProbe("S");
    GetParam().arrange(probe.access());
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), initialiseMessage);
    EXPECT_TRUE(probe.access().configuration.installerCalls.empty());
    EXPECT_TRUE(probe.access().configuration.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibusbFirstAttempt,
    ::testing::Values(
        FirstAttemptCase{"ClaimedByAnotherProgram", [](auto& a) { a.libusb.claimRefusals = sim::always; }},
        FirstAttemptCase{"ConfigurationFails", [](auto& a) { a.libusb.setConfigurationFails = true; }},
        FirstAttemptCase{"NoDescriptors", [](auto& a) { a.libusb.descriptorsUnreadable = true; }}),
    [](const auto& p) { return std::string(p.param.name); });

// An entry point that cannot be resolved ends like a refused claim, with the same message, instead
// of a call through a null pointer. It is removed before construction because that is when the
// link binds.
TEST_F(LibusbLink, AMissingEntryPointIsAFailingCallNeverMade)
{
    world.rights().administrator = true;
    sim::VirtualDevice& probe = addProbe("S");
    world.libraries().removeEntryPoint("usb_claim_interface");
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), initialiseMessage);
    EXPECT_EQ(libusbOf(probe).claims, 0u);
}

// This is the full path through the constructor: the first search finds nothing, the filter is
// written and the device restarted once, and the second search finds and claims the probe.
TEST_F(LibusbLink, AProbeLibusbDoesNotSeeGetsTheFilterAndIsFoundAgain)
{
    world.rights().administrator = true;
    sim::VirtualDevice& probe = addProbe("S", false);
    UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S"));
    const sim::ConfigurationFace& configuration = probe.access().configuration;
    ASSERT_EQ(configuration.writes.size(), 1u);
    const std::string written(configuration.writes[0].value.begin(), configuration.writes[0].value.end());
    // The length is given explicitly because the text ends in two zero characters that a plain
    // literal conversion would drop: 10 visible characters and 2 zeros make 12.
    EXPECT_EQ(written, std::string("ZT libusb0\0\0", 12));
    EXPECT_EQ(configuration.restarts, 1u);
    EXPECT_TRUE(libusbOf(probe).claimed);
    LoaderInfo info;
    loaderGetInfo(link, info);
    EXPECT_EQ(link.timeoutMs(), 10000);
}

// A world starts without administrator rights. The check comes before anything is written, so a
// refused user leaves the device's configuration as it was.
TEST_F(LibusbLink, AProbeLibusbDoesNotSeeNeedsAnAdministrator)
{
    sim::VirtualDevice& probe = addProbe("S", false);
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), adminMessage);
    EXPECT_TRUE(probe.access().configuration.writes.empty());
}

// The installer's own message arrives as it is and is not replaced by one of the search messages,
// so the cause stays visible.
TEST_F(LibusbLink, FilterInstallationFailuresPassUnchanged)
{
    world.rights().administrator = true;
    sim::VirtualDevice& probe = addProbe("S", false);
    probe.access().configuration.classInstallerFails = true;
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }),
              "SetupDiCallClassInstaller() failed");
}

// Probes that libusb sees only once the filter is installed, whose set-up then fails.
struct SecondSearchCase {
    const char* name;
    std::function<void(sim::DeviceAccess&)> arrange;
    const char* message;
};

class LibusbSecondSearch : public LibusbLink, public ::testing::WithParamInterface<SecondSearchCase> {};

// The same set-up failures that the first search folds into one initialisation message come out
// here with their own texts, because no further attempt follows the second search.
TEST_P(LibusbSecondSearch, RaisesTheSearchMessage)
{
    world.rights().administrator = true;
    sim::VirtualDevice& probe = addProbe("S", false);
    GetParam().arrange(probe.access());
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), GetParam().message);
}

// The pointers taken from notFoundMessage stay valid because that string lives as long as the
// program. In the last two cases no set-up step fails: the search just ends without a match, as
// with the device that reports T while the record asks for S.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibusbSecondSearch,
    ::testing::Values(
        SecondSearchCase{"NoDescriptors", [](auto& a) { a.libusb.descriptorsUnreadable = true; }, "cannot get USB descriptors"},
        SecondSearchCase{"ConfigurationFails", [](auto& a) { a.libusb.setConfigurationFails = true; },
                         "cannot set USB configuration"},
        SecondSearchCase{"ClaimFails", [](auto& a) { a.libusb.claimRefusals = sim::always; }, "cannot claim USB interface"},
        SecondSearchCase{"OtherService", [](auto& a) { a.configuration.service = "winusb"; }, notFoundMessage.c_str()},
        SecondSearchCase{"OtherSerial", [](auto& a) { a.libusb.serialString = "T"; }, notFoundMessage.c_str()}),
    [](const auto& p) { return std::string(p.param.name); });

// A library that cannot be loaded counts as a first search without a result, so construction moves
// on to the installation and needs the rights for it. Once they are granted, the second search
// again finds nothing and says so.
TEST_F(LibusbLink, AMissingLibraryFailsOnlyTheConstruction)
{
    sim::VirtualDevice& probe = addProbe("S");
    world.libraries().setLibusbMissing(true);
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), adminMessage);
    world.rights().administrator = true;
    EXPECT_EQ(messageOf([&] { UsbQuorvexLibusbDataLink link(recordOf(probe, 16, "S")); }), notFoundMessage);
}

} // namespace
