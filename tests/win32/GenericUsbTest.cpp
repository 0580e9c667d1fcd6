// The WinUSB link on the real Win32 generic USB driver: against a device of wine's database that
// is no WinUSB device, and against a stand-in for the driver's library (FakeWinUsb) that shows
// which calls reach it and in what order things are let go.
#include "tests/win32/FakeWinUsb.h"
#include "tests/win32/WinUsbStandIn.h"

#include "link/HException.h"
#include "link/UsbQuorvexWinUsbDataLink.h"
#include "platform/Platform.h"
#include "platform/win32/UniqueModule.h"
#include "platform/win32/Win32DeviceDatabase.h"
#include "platform/win32/Win32GenericUsb.h"

#include <setupapi.h>

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::messageOf;

namespace {

// Only the path varies between the records of these tests; the other fields are fixed.
DeviceRecord recordFor(const std::string& devicePath) { return DeviceRecord{0x7A11, 4, "S", "", devicePath, ""}; }

// One device in wine's device database with an interface of a class of this process's own; its
// path is a device-interface path that no driver serves.
class DatabaseDevice {
public:
    // Each step feeds the next: the set holds the device, the registered device carries the
    // interface, and the interface yields the path. A step that fails leaves path_ empty instead
    // of raising, so a test has to check path() before it relies on it.
    DatabaseDevice()
    {
        const GUID deviceClass{0x88BAE032, 0x5A81, 0x49F0, {0xBC, 0x3D, 0xA4, 0xFF, 0x13, 0x82, 0x16, 0xD6}};
        // The process id is mixed into the first field, so two runs at the same time register
        // under different interface classes.
        const GUID interfaceClass{0x3A2D71C4 ^ GetCurrentProcessId(), 0x7A11, 0x4B1E,
                                  {0x9C, 0x55, 0x0D, 0x1C, 0xE0, 0xD1, 0xCE, 0x02}};
        set_ = SetupDiCreateDeviceInfoList(&deviceClass, nullptr);
        // The setup API checks cbSize to know the layout, so it is set before the structure is
        // passed in.
        device_.cbSize = sizeof(device_);
        // Without a flag asking for a generated id, creating a device whose instance id already
        // exists fails. The process id keeps parallel runs from meeting on one id.
        const std::string instanceId = "USB\\VID_7A11&PID_0004\\QVWINUSB" + std::to_string(GetCurrentProcessId());
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        created_ = SetupDiCreateDeviceInfoA(set_, instanceId.c_str(), &deviceClass, nullptr, nullptr, 0, &device_);
        if (!created_ || !SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr) ||
            !SetupDiCreateDeviceInterfaceA(set_, &device_, &interfaceClass, nullptr, 0, &interfaceData))
            return;
        // A vector of DWORD rather than of bytes gives the variable-length detail structure the
        // alignment it needs; 256 elements make 1024 bytes.
        std::vector<DWORD> buffer(256);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // This is the size of the fixed structure alone. The room for the whole path is told
        // separately, as the buffer size in the call.
        detail->cbSize = sizeof(*detail);
        if (SetupDiGetDeviceInterfaceDetailA(set_, &interfaceData, detail,
                                             static_cast<DWORD>(buffer.size() * sizeof(DWORD)), nullptr, nullptr))
            path_ = detail->DevicePath;
    }
    ~DatabaseDevice()
    {
        // The device is taken out of the database, or it would outlast the process. This comes
        // before the set is destroyed because the removal works through the set.
        if (created_)
            SetupDiRemoveDevice(set_, &device_);
        SetupDiDestroyDeviceInfoList(set_);
    }
    DatabaseDevice(const DatabaseDevice&) = delete;
    DatabaseDevice& operator=(const DatabaseDevice&) = delete;

    const std::string& path() const { return path_; }

private:
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device_{};
    bool created_ = false;
    std::string path_;
};

TEST(WinUsbLinkOnWin32, ADevicePathThatIsNoWinUsbDeviceFailsWithOurMessage)
{
    DatabaseDevice device;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // An empty path from a failed construction gives npos and stops the test here.
    ASSERT_EQ(device.path().rfind("\\\\?\\", 0), 0u) << device.path();
    // The same check after the open proves something only if the library was not in the process
    // beforehand.
    ASSERT_EQ(GetModuleHandleA("winusb.dll"), nullptr);

    // The native services, the system's own "winusb.dll" among them.
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinUsbDataLink link(recordFor(device.path())); }), "cannot open WinUSB device");
    // The open stopped at the device: the driver's library was never loaded.
    EXPECT_EQ(GetModuleHandleA("winusb.dll"), nullptr);
}

// One way for the open to fail: what the link finds (a device file, a library, a library that
// initialises) and the message it must then raise.
struct OpenFailureCase {
    const char* name;
    const char* library;
    bool devicePresent;
    bool initializes;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class WinUsbOpenFails : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(WinUsbOpenFails, WithTheStepsMessageAndReleasesWhatEarlierStepsTook)
{
    const OpenFailureCase& c = GetParam();
    ScratchFile file;
    FakeLibrary fake;
    ASSERT_NE(fake.state(), nullptr) << fakeWinUsbLibrary << " did not load";
    // The answer is set before the link is made, since the whole open runs inside the link's
    // constructor.
    fake.state()->initializeResult = c.initializes;
    const bool systemLibrary = std::string(c.library) != fakeWinUsbLibrary;
    if (systemLibrary) {
        ASSERT_EQ(GetModuleHandleA(c.library), nullptr) << "the test needs a library nobody else holds";
    }

    // Declared before the scope that points to it, so the scope is destroyed first and the
    // services never refer to a dead backend.
    platform::win32::Win32GenericUsb genericUsb(c.library);
    platform::ScopedServices scope{{.genericUsb = &genericUsb}};
    // The suffix makes a path beside the scratch file that the test did not create, so the open
    // fails on the device itself.
    const std::string path = c.devicePresent ? file.path() : file.path() + ".absent";
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinUsbDataLink link(recordFor(path)); }), c.message);

    EXPECT_TRUE(file.openedByNobody());
    EXPECT_EQ(fake.state()->initializeCalls, !systemLibrary && c.devicePresent ? 1 : 0);
    EXPECT_EQ(fake.state()->freeCalls, 0) << "an interface that was never initialised is not freed";
    // For "NoEntryPoints" this shows that a library which did load is released again once its
    // names are not found.
    if (systemLibrary) {
        EXPECT_EQ(GetModuleHandleA(c.library), nullptr);
    }
    EXPECT_TRUE(fake.goneWithTheTestsLoad());
}

// Each case gets one step further than the one before: opening the device, loading the library,
// finding its names, initialising the interface.
INSTANTIATE_TEST_SUITE_P(
    Win32, WinUsbOpenFails,
    ::testing::Values(OpenFailureCase{"NoDevice", fakeWinUsbLibrary, false, true, "cannot open WinUSB device"},
                      OpenFailureCase{"NoLibrary", "qv-no-such-library.dll", true, true, "cannot load WinUSB library"},
                      // A library that loads but has none of the six names.
                      OpenFailureCase{"NoEntryPoints", "msimg32.dll", true, true, "cannot find WinUSB entry points"},
                      OpenFailureCase{"NoInterface", fakeWinUsbLibrary, true, false,
                                      "cannot initialise WinUSB interface"}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& param) { return std::string(param.param.name); });

TEST(WinUsbLinkOnWin32, FindsItsPipesTransfersSynchronouslyAndLetsGoInReverseOrder)
{
    ScratchFile file;
    FakeLibrary fake;
    FakeWinUsbState* state = fake.state();
    ASSERT_NE(state, nullptr) << fakeWinUsbLibrary << " did not load";
    state->endpointCount = 3;
    // The interrupt pipe comes first on purpose. It also has the IN bit 0x80, so a link that took
    // the first IN pipe without looking at its type would choose 0x83 instead of 0x81.
    state->pipes[0] = {UsbdPipeTypeInterrupt, 0x83};
    state->pipes[1] = {UsbdPipeTypeBulk, 0x81};
    state->pipes[2] = {UsbdPipeTypeBulk, 0x02};

    platform::win32::Win32GenericUsb genericUsb(fakeWinUsbLibrary);
    platform::ScopedServices scope{{.genericUsb = &genericUsb}};
    {
        // The link gets a block of its own so that its destructor has run before the checks on the
        // order of release.
        UsbQuorvexWinUsbDataLink link(recordFor(file.path()));
        EXPECT_EQ(state->initializeCalls, 1);
        EXPECT_NE(state->initializedFile, nullptr);
        EXPECT_EQ(link.inPipeId(), 0x81);
        EXPECT_EQ(link.outPipeId(), 0x02);
        EXPECT_EQ(state->pipeQueries, 3);
        EXPECT_EQ(state->otherAlternateSettingsAsked, 0);

        std::vector<std::uint8_t> buffer(100);
        // Fewer bytes than the 100 asked for, so the result shows that the link returns the count
        // moved and not the length requested.
        state->transferCount = 40;
        EXPECT_EQ(link.read(buffer.data(), 100), 40);
        EXPECT_EQ(state->lastPipeId, 0x81);
        EXPECT_EQ(state->lastLength, 100u);
        state->transferCount = 64;
        EXPECT_EQ(link.write(buffer.data(), 64), 64);
        EXPECT_EQ(state->lastPipeId, 0x02);
        EXPECT_EQ(state->lastLength, 64u);
        state->transferCount = 7;
        // Endpoint number 3 with the IN bit is 3 | 0x80 = 0x83, the interrupt pipe that the bulk
        // reads leave alone.
        EXPECT_EQ(link.readEndpoint(3, buffer.data(), 50), 7);
        EXPECT_EQ(state->lastPipeId, 0x83);
        // A failed call that claims the whole length does not pass for a whole transfer.
        state->transferResult = FALSE;
        state->transferCount = 100;
        EXPECT_EQ(link.read(buffer.data(), 100), 0);

        // The count covers calls, not successes: the bulk read, the endpoint read and the failed
        // read.
        EXPECT_EQ(state->reads, 3);
        EXPECT_EQ(state->writes, 1);
        EXPECT_TRUE(state->everyTransferSynchronous);
        EXPECT_EQ(state->freeCalls, 0);
        EXPECT_FALSE(file.openedByNobody());
    }
    // The state can still be read after the link has let go of the library because the test's own
    // load keeps the record in memory.
    EXPECT_EQ(state->freeCalls, 1);
    EXPECT_TRUE(state->freedTheInterfaceItGave);
    EXPECT_TRUE(state->fileOpenAtFree) << "the interface is freed before its device file is closed";
    EXPECT_TRUE(file.openedByNobody());
    EXPECT_TRUE(fake.goneWithTheTestsLoad());
}

} // namespace
