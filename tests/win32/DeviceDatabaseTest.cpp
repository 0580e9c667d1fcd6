// The setup-library binding and interface listings of the system's device database (wine's, in
// the test run).
#include "link/Discovery.h"
#include "platform/win32/SetupApiBinding.h"
#include "platform/win32/Win32DeviceDatabase.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

using Status = platform::InterfaceSet::Status;

namespace {

// True only when every one of the thirteen pointers is non-null. It is not the opposite of
// noEntryPointResolved: a binding that is only partly filled makes both return false. An entry
// point added to the binding has to be added to both lists, or the tests will not notice it.
bool allEntryPointsResolved(const platform::win32::SetupApiBinding& b)
{
    return b.SetupDiEnumDeviceInfo && b.SetupDiDeleteDeviceInfo && b.SetupDiDestroyDeviceInfoList &&
           b.SetupDiEnumDeviceInterfaces && b.SetupDiGetClassDevsA && b.SetupDiGetDeviceInterfaceDetailA &&
           b.SetupDiGetDeviceRegistryPropertyA && b.SetupDiSetDeviceRegistryPropertyA &&
           b.SetupDiGetDeviceInstanceIdA && b.SetupDiCreateDevRegKeyA && b.SetupDiOpenDevRegKey &&
           b.SetupDiCallClassInstaller && b.SetupDiSetClassInstallParamsA;
}

bool noEntryPointResolved(const platform::win32::SetupApiBinding& b)
{
    return !b.SetupDiEnumDeviceInfo && !b.SetupDiDeleteDeviceInfo && !b.SetupDiDestroyDeviceInfoList &&
           !b.SetupDiEnumDeviceInterfaces && !b.SetupDiGetClassDevsA && !b.SetupDiGetDeviceInterfaceDetailA &&
           !b.SetupDiGetDeviceRegistryPropertyA && !b.SetupDiSetDeviceRegistryPropertyA &&
           !b.SetupDiGetDeviceInstanceIdA && !b.SetupDiCreateDevRegKeyA && !b.SetupDiOpenDevRegKey &&
           !b.SetupDiCallClassInstaller && !b.SetupDiSetClassInstallParamsA;
}

TEST(SetupApiBinding, BindsAllThirteenEntryPointsOnceAndStaysBound)
{
    platform::win32::SetupApiBinding binding;
    ASSERT_TRUE(binding.bind());
    EXPECT_TRUE(allEntryPointsResolved(binding));
    // Kept so that the second bind can be checked to leave the pointers as they were.
    const auto firstListing = binding.SetupDiGetClassDevsA;
    EXPECT_TRUE(binding.bind());
    EXPECT_EQ(binding.SetupDiGetClassDevsA, firstListing);
}

class SetupApiBindingFails : public ::testing::TestWithParam<const char*> {};

TEST_P(SetupApiBindingFails, UnloadsAndForgetsTheLibraryAndTriesAgainNextTime)
{
    const char* name = GetParam();
    // GetModuleHandleA finds a library only if the process already has it loaded, and adds no
    // reference. Were it loaded by someone else, the same call after bind would still find it,
    // even with the binding's own reference given back.
    ASSERT_EQ(GetModuleHandleA(name), nullptr) << "the test needs a library nobody else holds";
    platform::win32::SetupApiBinding binding(name);
    // The second round starts from whatever the first failure left behind, so a binding that
    // remembered a half-done load would be caught there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(binding.bind());
        EXPECT_FALSE(binding.bound());
        EXPECT_TRUE(noEntryPointResolved(binding));
        EXPECT_EQ(GetModuleHandleA(name), nullptr);
    }
}

// A library that loads but has none of the names, and one that does not exist.
INSTANTIATE_TEST_SUITE_P(Win32, SetupApiBindingFails, ::testing::Values("msimg32.dll", "qv-no-such-library.dll"),
                         [](const auto& tested) { return testsupport::caseNameOf(tested.param); });

TEST(WineDeviceDatabase, ListsUsbDevicesAsWellFormedEntriesOrNone)
{
    const std::vector<InterfaceEntry> entries = listInterfaces(platform::guidDevinterfaceUsbDevice);
    // Zero entries satisfy every check in this test, so it also passes where no USB device is
    // attached.
    EXPECT_LE(entries.size(), maxInterfaceIndices);
    for (const InterfaceEntry& entry : entries) {
        EXPECT_FALSE(entry.instanceId.empty());
        // 99 characters and the terminating null just fill a 100-byte identifier buffer.
        EXPECT_LE(entry.instanceId.size(), 99u);
        EXPECT_FALSE(entry.devicePath.empty());
    }
    // Records are made from the listed entries, so there can be fewer of them but not more.
    EXPECT_LE(listAttachedUsbDevices().size(), entries.size());
}

// An interface class of the tests' own, one per process, so that test processes running side by
// side never see each other's devices.
platform::Guid testInterfaceClass()
{
    // XOR with a constant maps different process ids to different first fields: id 0x10 gives
    // 0x5EC9D3B1. Within one process the result stays the same, so the fixture and the listings
    // can each call this and mean the same class.
    return {0x5EC9D3A1 ^ GetCurrentProcessId(), 0x7A11, 0x4B1E, {0x9C, 0x55, 0x0D, 0x1C, 0xE0, 0xD1, 0xCE, 0x01}};
}
// The class of the devices themselves; any will do.
constexpr platform::Guid testDeviceClass{0x88BAE032, 0x5A81, 0x49F0, {0xBC, 0x3D, 0xA4, 0xFF, 0x13, 0x82, 0x16, 0xD6}};

// Devices registered in the device database for one test, each with an interface of
// testInterfaceClass marked present, and removed again at the end.
class RegisteredDevices {
public:
    // A list that could not be created is not reported here; it shows as add returning false.
    RegisteredDevices()
    {
        classGuid_ = platform::win32::toSystemGuid(testDeviceClass);
        interfaceGuid_ = platform::win32::toSystemGuid(testInterfaceClass());
        set_ = SetupDiCreateDeviceInfoList(&classGuid_, nullptr);
    }
    // Registered devices stay in the system's database after the list is closed, so each is
    // removed first, while the list that its record belongs to is still open.
    ~RegisteredDevices()
    {
        for (SP_DEVINFO_DATA& device : devices_)
            SetupDiRemoveDevice(set_, &device);
        SetupDiDestroyDeviceInfoList(set_);
    }
    // A copy would remove the same devices and destroy the same list a second time.
    RegisteredDevices(const RegisteredDevices&) = delete;
    RegisteredDevices& operator=(const RegisteredDevices&) = delete;

    // Creates, registers and marks one device under the full instance identifier given. False
    // means some step failed and the device may be half made, so the tests assert on the result
    // before going on.
    bool add(const std::string& instanceId, const std::string& driverKey = {})
    {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!SetupDiCreateDeviceInfoA(set_, instanceId.c_str(), &classGuid_, nullptr, nullptr, 0, &device))
            return false;
        // Recorded before the steps that can still fail, so that the destructor also removes a
        // device whose registration or interface did not succeed.
        devices_.push_back(device);
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        // The device has to be registered before an interface is created for it; the short circuit
        // keeps that order and stops at the first failure.
        if (!SetupDiRegisterDeviceInfo(set_, &device, 0, nullptr, nullptr, nullptr) ||
            !SetupDiCreateDeviceInterfaceA(set_, &device, &interfaceGuid_, nullptr, 0, &interfaceData))
            return false;
        // With an empty key the property is left unset rather than written as an empty string. The
        // size written counts the terminating null, which a registry string includes.
        if (!driverKey.empty() &&
            !SetupDiSetDeviceRegistryPropertyA(set_, &device, SPDRP_DRIVER,
                                               reinterpret_cast<const BYTE*>(driverKey.c_str()),
                                               static_cast<DWORD>(driverKey.size() + 1)))
            return false;
        // This goes over all interfaces of the class, so a second add marks the first device's
        // interface again, with the same value.
        return markInterfacesPresent();
    }

private:
    // An interface counts as present while its "Linked" control value is set, which the
    // device's driver would do; these devices have none.
    bool markInterfacesPresent()
    {
        // The path takes 85 characters, 47 up to the brace and 38 for the braced GUID, so it fits
        // with its null.
        char classKey[128];
        std::snprintf(classKey, sizeof classKey,
                      "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                      interfaceGuid_.Data1, interfaceGuid_.Data2, interfaceGuid_.Data3, interfaceGuid_.Data4[0],
                      interfaceGuid_.Data4[1], interfaceGuid_.Data4[2], interfaceGuid_.Data4[3],
                      interfaceGuid_.Data4[4], interfaceGuid_.Data4[5], interfaceGuid_.Data4[6],
                      interfaceGuid_.Data4[7]);
        HKEY interfaces = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey, 0, KEY_ALL_ACCESS, &interfaces) != ERROR_SUCCESS)
            return false;
        bool marked = true;
        char name[512];
        DWORD nameLength = sizeof name;
        // RegEnumKeyExA replaces nameLength with the length of the name it found. Without the
        // reset in the loop step, a following longer name would not fit the stated size and would
        // end the loop early.
        for (DWORD i = 0; RegEnumKeyExA(interfaces, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) ==
                          ERROR_SUCCESS;
             ++i, nameLength = sizeof name) {
            HKEY control = nullptr;
            // The "#" subkey belongs to an interface without a reference string, which is what add
            // creates by passing null for it.
            const std::string controlKey = std::string(name) + "\\#\\Control";
            if (RegCreateKeyExA(interfaces, controlKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &control,
                                nullptr) != ERROR_SUCCESS) {
                // One failure makes the whole result false, but the remaining interfaces are still
                // marked.
                marked = false;
                continue;
            }
            const DWORD linked = 1;
            // The write stands before "&& marked" so that it is carried out even after an earlier
            // failure.
            marked = RegSetValueExA(control, "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked),
                                    sizeof linked) == ERROR_SUCCESS &&
                     marked;
            RegCloseKey(control);
        }
        RegCloseKey(interfaces);
        return marked;
    }

    GUID classGuid_{};
    GUID interfaceGuid_{};
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    // These records are meaningful only together with set_, which must stay open as long as they
    // are used.
    std::vector<SP_DEVINFO_DATA> devices_;
};

// The constants here are initialized in the order they are written, and the identifiers below are
// built from this one, so it must stay first. Process 4660 gets "QV4660".
const std::string probeSerial = "QV" + std::to_string(GetCurrentProcessId());
const std::string probeId = "USB\\VID_7A11&PID_0010\\" + probeSerial;
const std::string probeDriverKey = "{36FC9E60-C465-11CF-8056-444553540000}\\0042";
// 120 characters: more than the 100-byte identifier buffer takes.
const std::string overlongId = [] {
    const std::string start = "USB\\VID_7A11&PID_0004\\" + probeSerial;
    // The padding makes up for process ids of different lengths: with "QV4660" the start has 28
    // characters and 92 are added.
    return start + std::string(120 - start.size(), 'L');
}();

TEST(RegisteredDeviceDatabase, ReadsEachPresentInterfaceAndSkipsAnOverlongIdentifier)
{
    RegisteredDevices devices;
    ASSERT_TRUE(devices.add(probeId, probeDriverKey));
    ASSERT_TRUE(devices.add(overlongId));
    ASSERT_EQ(overlongId.size(), 120u);

    platform::win32::SetupApiBinding binding;
    // The database works through this binding, so the binding is declared first and destroyed
    // last.
    platform::win32::Win32DeviceDatabase database(binding);
    ASSERT_TRUE(database.bind());
    std::unique_ptr<platform::InterfaceSet> set = database.presentInterfaces(testInterfaceClass());
    ASSERT_TRUE(set);

    // The order in which the two interfaces are listed is not assumed; the multiset asks only for
    // one status of each kind.
    std::multiset<Status> statuses;
    InterfaceEntry probe;
    for (std::uint32_t index = 0; index < 2; ++index) {
        // A fresh entry each round keeps anything left from the skipped interface out of the
        // probe's.
        InterfaceEntry entry;
        const Status status = set->entry(index, entry);
        statuses.insert(status);
        if (status == Status::Ok)
            probe = entry;
    }
    EXPECT_EQ(statuses, (std::multiset<Status>{Status::Ok, Status::Skipped}));
    InterfaceEntry past;
    // Skipped and NoMoreItems must stay distinct: a caller that took the overlong identifier for
    // the end would miss the interfaces after it.
    EXPECT_EQ(set->entry(2, past), Status::NoMoreItems);

    EXPECT_EQ(probe.instanceId, probeId);
    EXPECT_EQ(probe.driverKey, probeDriverKey);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(probe.devicePath.rfind("\\\\?\\", 0), 0u) << probe.devicePath;
}

TEST(RegisteredDeviceDatabase, DiscoveryMakesARecordOfAPresentProbe)
{
    RegisteredDevices devices;
    ASSERT_TRUE(devices.add(probeId));

    const std::vector<DeviceRecord> records = listUsbDevices(testInterfaceClass());
    // Asserted, because the checks below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].vendorId, 0x7A11);
    // The digits in "PID_0010" are hexadecimal, so the product is 16 and not 10.
    EXPECT_EQ(records[0].productId, 16);
    EXPECT_EQ(records[0].serialNumber, probeSerial);
    EXPECT_FALSE(records[0].devicePath.empty());
    // This probe was added without a driver key, and a missing property reads as an empty string.
    EXPECT_EQ(records[0].driverKey, "");
}

TEST(RegisteredDeviceDatabase, NothingIsListedOnceTheDeviceIsGone)
{
    {
        RegisteredDevices devices;
        ASSERT_TRUE(devices.add(probeId));
        // Without this check the empty listing below would prove nothing, since the device might
        // never have been listed.
        ASSERT_EQ(listUsbDevices(testInterfaceClass()).size(), 1u);
    }
    EXPECT_TRUE(listUsbDevices(testInterfaceClass()).empty());
}

} // namespace

namespace {

// The setup library's property read, with a stand-in answer for the location paths, which wine
// keeps for no device: the rest goes to the real library.
decltype(&::SetupDiGetDeviceRegistryPropertyA) realPropertyRead = nullptr;
// Two strings in REG_MULTI_SZ form. The written null ends the second string and the literal's own
// null ends the list, so sizeof gives the full 75 bytes: 46, 28 and 1.
const char standInLocation[] = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)\0PCIROOT(0)#PCI(1400)#USB(4)\0";

BOOL WINAPI propertyWithLocation(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer,
                                 DWORD size, PDWORD required)
{
    if (property != SPDRP_LOCATION_PATHS)
        return realPropertyRead(set, device, property, type, buffer, size, required);
    // Set before the buffer is checked, so that a caller asking with no buffer learns that it
    // needs 75 bytes.
    if (required)
        *required = sizeof standInLocation;
    if (type)
        *type = REG_MULTI_SZ;
    // Fails as the real function does for a short buffer, so both a size query and a read with too
    // little room take their usual course.
    if (!buffer || size < sizeof standInLocation) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, standInLocation, sizeof standInLocation);
    return TRUE;
}

} // namespace

TEST(RegisteredDeviceDatabase, AProbesUsbPathIsItsFirstLocationPathOrElseItsDevicePath)
{
    RegisteredDevices devices;
    ASSERT_TRUE(devices.add(probeId, probeDriverKey));
    platform::win32::SetupApiBinding binding;
    platform::win32::Win32DeviceDatabase database(binding);
    ASSERT_TRUE(database.bind());

    // Takes a new listing on each call and gives back the first entry's path, or an empty string
    // if there is no set or no good entry. The set is gone on return, so usbPath is asked without
    // one open.
    auto listedPath = [&] {
        std::unique_ptr<platform::InterfaceSet> set = database.presentInterfaces(testInterfaceClass());
        InterfaceEntry entry;
        return set && set->entry(0, entry) == Status::Ok ? entry.devicePath : std::string();
    };
    // Wine gives no location: the device path stands for the place.
    const std::string devicePath = listedPath();
    ASSERT_FALSE(devicePath.empty());
    EXPECT_EQ(database.usbPath(devicePath), devicePath);

    // Saved before the pointer is replaced; in the other order the replacement would call itself
    // for every other property.
    realPropertyRead = binding.SetupDiGetDeviceRegistryPropertyA;
    binding.SetupDiGetDeviceRegistryPropertyA = propertyWithLocation;
    // The device is listed again with the replacement in place before its USB path is asked for.
    // The location must not alter the device path itself.
    EXPECT_EQ(listedPath(), devicePath);
    EXPECT_EQ(database.usbPath(devicePath), "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)");
    EXPECT_EQ(database.usbPath("\\\\?\\usb#other"), "\\\\?\\usb#other") << "a path no listing gave";
    binding.SetupDiGetDeviceRegistryPropertyA = realPropertyRead;
}
