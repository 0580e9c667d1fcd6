// The filter-driver installation over the virtual world's device configuration, and its
// handling of lists of texts.

#include "WorldFixture.h"

#include "link/FilterDriverInstallation.h"
#include "sim/SimRights.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by the string's length, so embedded zero bytes survive. That is why the lists below are
// built with an explicit length: from a bare literal, std::string would stop at the first zero.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// FailureCase keeps only the pointer from c_str(), so this text has to live as long as the tests
// do.
const std::string adminMessage =
    "Cannot install filter device driver - you must be logged in as an Administrator to do this";
// Vendor in the upper 16 bits and product in the lower, 0x7A110010, the same form that
// hardwareVendorProduct returns.
constexpr std::uint32_t heron = 0x7A11u * 65536 + 16;

class FilterDriver : public worldtest::WorldFixture {
protected:
    // Installing requires administrator rights, so they are granted here, and a test of the
    // refusal takes them away again.
    FilterDriver() { world.rights().administrator = true; }

    sim::VirtualDevice& addProbe(const std::string& serial)
    {
        return world.attachProbe(sim::modelProbe(16, serial, false));
    }
    // Static, so that it can be handed to messageOf as a plain function.
    static void install() { installFilterDriver("ZT libusb0", heron, "windriver6"); }
    static std::string written(const sim::VirtualDevice& device)
    {
        const auto& writes = device.access().configuration.writes;
        // Only the last write is returned, with its zero bytes. The marker "(none)" keeps a device
        // that was never written apart from one that was given an empty list.
        return writes.empty() ? "(none)" : std::string(writes.back().value.begin(), writes.back().value.end());
    }
};

struct ListCase {
    const char* name;
    // No value means that the property does not exist; a single zero byte means that it exists and
    // lists nothing.
    std::optional<Bytes> before;
    std::string after; // "(none)" when nothing is written
};

// The fixture already brings in the test base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class UpperFilterList : public FilterDriver, public ::testing::WithParamInterface<ListCase> {};

TEST_P(UpperFilterList, IsExtendedWhereNeededAndTheDeviceRestarted)
{
    sim::VirtualDevice& probe = addProbe("S");
    probe.access().configuration.upperFilters = GetParam().before;
    install();
    EXPECT_EQ(written(probe), GetParam().after);
    const sim::ConfigurationFace& face = probe.access().configuration;
    // The checks from here on are the same for every case, including those where nothing is
    // written: a filter that is already listed still leads to one restart.
    ASSERT_EQ(face.installParams.size(), 1u);
    EXPECT_EQ(face.installParams[0].stateChange, 3u);
    EXPECT_EQ(face.installParams[0].scope, 1u);
    EXPECT_EQ(face.installParams[0].hardwareProfile, 0u);
    EXPECT_EQ(face.installerCalls, std::vector<std::uint32_t>{0x12});
    EXPECT_EQ(face.restarts, 1u);
}

// Each text ends with a zero byte and one more zero ends the list. "ksfilt" followed by the new
// name therefore takes 6 + 1 + 10 + 2 = 19 bytes. The new name goes last, so filters already
// present keep their order. Names are compared exactly, so "zt libusb0" does not count as present
// and both spellings end up in the list, 23 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpperFilterList,
    ::testing::Values(ListCase{"Absent", std::nullopt, std::string("ZT libusb0\0\0", 12)},
                      ListCase{"AnotherFilterStaysFirst", bytes(std::string("ksfilt\0\0", 8)),
                               std::string("ksfilt\0ZT libusb0\0\0", 19)},
                      ListCase{"AlreadyListed", bytes(std::string("ZT libusb0\0\0", 12)), "(none)"},
                      ListCase{"ListedSecond", bytes(std::string("a\0ZT libusb0\0\0", 14)), "(none)"},
                      ListCase{"OtherCaseIsAnotherName", bytes(std::string("zt libusb0\0\0", 12)),
                               std::string("zt libusb0\0ZT libusb0\0\0", 23)},
                      // Malformed lists: every text that is there is kept, the result is ended.
                      ListCase{"NoFinalZero", bytes("ksfilt"), std::string("ksfilt\0ZT libusb0\0\0", 19)},
                      ListCase{"OnlyOneZero", bytes(std::string("ksfilt\0", 7)), std::string("ksfilt\0ZT libusb0\0\0", 19)},
                      ListCase{"EmptyList", Bytes{0}, std::string("ZT libusb0\0\0", 12)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FilterDriver, OnlyTheFirstOfTwoMatchingDevicesIsChanged)
{
    sim::VirtualDevice& first = addProbe("A");
    sim::VirtualDevice& second = addProbe("B");
    // Both probes have the same model and would qualify, so the search has to end after the first
    // one is handled.
    install();
    EXPECT_EQ(first.access().configuration.restarts, 1u);
    EXPECT_EQ(second.access().configuration.restarts, 0u);
    EXPECT_TRUE(second.access().configuration.writes.empty());
}

// A list whose size can be learnt but not its bytes is neither overwritten with ours alone nor
// passed over for the next probe of the same model.
TEST_F(FilterDriver, AnUnreadableFilterListFailsAndChangesNoDevice)
{
    sim::VirtualDevice& first = addProbe("A");
    sim::VirtualDevice& second = addProbe("B");
    first.access().configuration.upperFilters = bytes(std::string("ksfilt\0\0", 8));
    first.access().configuration.unreadable.insert(platform::propertyUpperFilters);
    // The failed read is reported with the text of the property write, although no write is
    // attempted, as the empty list of writes below shows.
    EXPECT_EQ(messageOf(install), "SetupDiSetDeviceRegistryProperty() failed");
    // The device set has to be released on the way out of the exception as well.
    EXPECT_EQ(world.handles().usbDeviceSets, 0u);
    // The second probe is checked too, because going on to it after the failure would change a
    // device while reporting an error.
    for (sim::VirtualDevice* device : {&first, &second}) {
        const sim::ConfigurationFace& face = device->access().configuration;
        EXPECT_TRUE(face.writes.empty());
        EXPECT_TRUE(face.installParams.empty());
        EXPECT_TRUE(face.installerCalls.empty());
        EXPECT_EQ(face.restarts, 0u);
    }
    EXPECT_EQ(first.access().configuration.upperFilters, bytes(std::string("ksfilt\0\0", 8)));
}

struct SkippedCase {
    const char* name;
    std::function<void(sim::ConfigurationFace&)> arrange;
};

// Each case spoils one property of a probe that would otherwise be changed.
class DeviceNotChanged : public FilterDriver, public ::testing::WithParamInterface<SkippedCase> {};

TEST_P(DeviceNotChanged, AndTheInstallationReturnsWithoutError)
{
    sim::VirtualDevice& probe = addProbe("S");
    GetParam().arrange(probe.access().configuration);
    // Finding no suitable device is not an error: the caller gets no exception and cannot tell
    // from the call that nothing was installed.
    EXPECT_NO_THROW(install());
    EXPECT_TRUE(probe.access().configuration.writes.empty());
    EXPECT_TRUE(probe.access().configuration.installerCalls.empty());
}

// An id with an "MI_" part counts as vendor and product 0, so it never equals the wanted pair. The
// product case differs only in the lower half, 0x7A110004 against 0x7A110010. A missing service or
// id has to be passed over as well, without being treated as a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceNotChanged,
    ::testing::Values(
        SkippedCase{"InterfaceOfACompositeDevice",
                    [](auto& c) { c.hardwareIds = bytes(std::string("USB\\VID_7A11&PID_0010&MI_00\0\0", 30)); }},
        SkippedCase{"OtherService", [](auto& c) { c.service = "WinUSB"; }},
        SkippedCase{"NoService", [](auto& c) { c.noService = true; }},
        SkippedCase{"NoHardwareIds", [](auto& c) { c.hardwareIds = Bytes{}; }},
        SkippedCase{"OtherProduct", [](auto& c) { c.hardwareIds = bytes(std::string("USB\\VID_7A11&PID_0004\0\0", 24)); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FilterDriver, TheServiceIsComparedInLowerCase)
{
    sim::VirtualDevice& probe = addProbe("S");
    // The device's service name is lowered before it is compared with "windriver6", so the name
    // passed to the installation must itself be in lower case. Filter names get no such treatment.
    probe.access().configuration.service = "WinDriver6";
    install();
    EXPECT_EQ(probe.access().configuration.restarts, 1u);
}

struct FailureCase {
    const char* name;
    std::function<void(sim::VirtualWorld&, sim::ConfigurationFace&)> arrange;
    const char* message;
    // Whether the device has a filter list after the failure. The probe starts without one, so
    // true means that the write had already happened.
    bool written;
};

class FilterFailure : public FilterDriver, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FilterFailure, RaisesItsMessageAndReleasesTheSet)
{
    sim::VirtualDevice& probe = addProbe("S");
    // The world is passed along with the device because missing rights and a missing device set
    // are not properties of a single probe.
    GetParam().arrange(world, probe.access().configuration);
    EXPECT_EQ(messageOf(install), GetParam().message);
    EXPECT_EQ(world.handles().usbDeviceSets, 0u);
    // A failure after the write does not take the write back: the new filter stays listed although
    // the restart never came about.
    EXPECT_EQ(probe.access().configuration.upperFilters.has_value(), GetParam().written);
}

// The cases follow the order of the steps: rights, device set, list write, install parameters,
// class installer. The last two fail after the write, hence true.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterFailure,
    ::testing::Values(
        FailureCase{"NotAdministrator", [](sim::VirtualWorld& w, auto&) { w.rights().administrator = false; },
                    adminMessage.c_str(), false},
        FailureCase{"NoDeviceSet", [](sim::VirtualWorld& w, auto&) { w.setNoUsbDeviceSet(true); },
                    "Cannot get USB device info list", false},
        FailureCase{"WriteFails", [](sim::VirtualWorld&, auto& c) { c.writeFails = true; },
                    "SetupDiSetDeviceRegistryProperty() failed", false},
        FailureCase{"InstallParamsFail", [](sim::VirtualWorld&, auto& c) { c.installParamsFail = true; },
                    "SetupDiSetClassInstallParams() failed", true},
        FailureCase{"ClassInstallerFails", [](sim::VirtualWorld&, auto& c) { c.classInstallerFails = true; },
                    "SetupDiCallClassInstaller() failed", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FilterDriver, TheWindows95FamilyCountsAsAdministrator)
{
    world.rights().administrator = false;
    // Platform 1 is enough by itself, while the rights flag is still false. With no platform
    // known, the answer follows the flag alone, as the remaining checks show.
    world.rights().platformId = 1;
    EXPECT_TRUE(isAdministrator());
    world.rights().platformId = std::nullopt;
    EXPECT_FALSE(isAdministrator());
    world.rights().administrator = true;
    EXPECT_TRUE(isAdministrator());
}

struct HardwareIdCase {
    const char* id;
    std::uint32_t vendorProduct;
};

class HardwareId : public ::testing::TestWithParam<HardwareIdCase> {};

TEST_P(HardwareId, GivesVendorAndProductOfTheFirstText)
{
    std::string list = GetParam().id;
    // A second id with other numbers follows the first. It must be ignored even when the first
    // text is empty: that case expects 0 and not 0x11112222.
    list += std::string("\0USB\\VID_1111&PID_2222\0\0", 24);
    EXPECT_EQ(hardwareVendorProduct(bytes(list)), GetParam().vendorProduct);
}

// The two numbers are read independently: without a vendor part, "PID_0010" gives 16, and a
// product part that is too short clears only the lower half. The underscore after VID and PID may
// be absent, and further parts such as "&REV_0100" do no harm, but "&MI_01" makes the whole result
// 0.
INSTANTIATE_TEST_SUITE_P(Cases, HardwareId,
                         ::testing::Values(HardwareIdCase{"USB\\VID_ABCD&PID_0012&REV_0100", 0xABCD0012},
                                           HardwareIdCase{"USB\\VID_7A11&PID_0010", heron},
                                           HardwareIdCase{"USB\\VID7A11&PID0010", heron},
                                           HardwareIdCase{"USB\\VID_7A11&PID_0010&MI_01", 0},
                                           HardwareIdCase{"USB\\PID_0010", 16},
                                           // Fewer than four characters after the prefix: the part is 0.
                                           HardwareIdCase{"USB\\VID_7A11&PID_01", 0x7A110000},
                                           HardwareIdCase{"", 0}),
                         [](const auto& tested) { return testsupport::caseNameOf(tested.param.id); });

TEST(HardwareIdBytes, StayWithinTheBytesGiven)
{
    // No zero byte at all: the text ends with the bytes.
    EXPECT_EQ(hardwareVendorProduct(bytes("USB\\VID_7A11&PID_0010")), heron);
    // Only three characters follow the product prefix and the bytes end there. The product becomes
    // 0, and no fourth character may be read from beyond the vector.
    EXPECT_EQ(hardwareVendorProduct(bytes("USB\\VID_7A11&PID_001")), 0x7A110000u);
    EXPECT_EQ(hardwareVendorProduct(Bytes{}), 0u);
}

struct CountCase {
    const char* name;
    Bytes list;
    std::uint32_t count;
};

class ListCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ListCount, CountsExactMatchesWithinTheBytes)
{
    // The name is given without zero bytes; the entry's end comes either from a zero byte or from
    // the end of the list's bytes.
    EXPECT_EQ(countListEntries(GetParam().list, "ZT libusb0"), GetParam().count);
}

// An entry counts only when it equals the whole name, so "ZT libusb" does not, whether a zero byte
// or the end of the bytes cuts it off. Two zeros in a row end the list, and a name placed after
// them is not counted even though the bytes are there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListCount,
    ::testing::Values(CountCase{"Empty", {}, 0},
                      CountCase{"Once", bytes(std::string("a\0ZT libusb0\0\0", 14)), 1},
                      CountCase{"Twice", bytes(std::string("ZT libusb0\0ZT libusb0\0\0", 23)), 2},
                      CountCase{"OtherCase", bytes(std::string("zt libusb0\0\0", 12)), 0},
                      CountCase{"Prefix", bytes(std::string("ZT libusb\0\0", 11)), 0},
                      CountCase{"NoFinalZero", bytes("ZT libusb0"), 1},
                      CountCase{"CutShort", bytes("ZT libusb"), 0},
                      CountCase{"AfterTheEndOfTheList", bytes(std::string("a\0\0ZT libusb0\0\0", 15)), 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ListAppend, GivesTheNameAloneForNoListAndKeepsAWellFormedListsBytes)
{
    EXPECT_EQ(appendListEntry("ZT libusb0", std::nullopt), bytes(std::string("ZT libusb0\0\0", 12)));
    const Bytes list = bytes(std::string("a\0bc\0\0", 6));
    const Bytes extended = appendListEntry("ZT libusb0", list);
    // The new name takes over the place of the closing zero, and the list is closed again behind
    // it. It therefore grows by the name's 10 characters and one zero byte, from 6 to 17.
    EXPECT_EQ(extended.size(), list.size() + 10 + 1);
    EXPECT_EQ(extended, bytes(std::string("a\0bc\0ZT libusb0\0\0", 17)));
}

} // namespace
