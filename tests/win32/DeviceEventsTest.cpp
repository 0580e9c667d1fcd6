// The configuration manager's device notifications of the Win32 backend: against a stand-in for
// its library (FakeConfigManager), and against libraries that lack the notification interface,
// as wine's and Windows 7's do.
#include "tests/win32/FakeConfigManager.h"

#include "platform/DeviceDatabase.h"
#include "platform/win32/UniqueModule.h"
#include "tests/support/Waitable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::win32::UniqueModule;
using platform::win32::Win32DeviceEvents;
using testsupport::waitableReady;
namespace cm = platform::win32::cm;

// The stand-in loaded by the test as well, its state reset, so the record outlives the backend's
// load.
class FakeLibrary {
public:
    // Loading a library that is already loaded gives the same module with one more reference, so
    // the test and the backend share one state record. If the load fails, the pointers stay null
    // and state() reports it.
    FakeLibrary() : module_(LoadLibraryA(fakeConfigManagerLibrary))
    {
        if (!module_)
            return;
        auto stateEntry =
            platform::win32::resolveEntryPoint<FakeConfigManagerStateEntry>(module_.get(), "FakeConfigManager_State");
        notify_ = platform::win32::resolveEntryPoint<FakeConfigManagerNotifyEntry>(module_.get(),
                                                                                   "FakeConfigManager_Notify");
        state_ = stateEntry ? stateEntry() : nullptr;
        // The library may still be loaded from earlier use, and its counts would then carry over.
        if (state_)
            *state_ = FakeConfigManagerState{};
    }

    // Null unless both entry points were found, so a test that asserts on this may also call
    // notify, which does not check its pointer.
    FakeConfigManagerState* state() const { return notify_ ? state_ : nullptr; }
    bool notify(std::int32_t action) const { return notify_(action) != FALSE; }

private:
    // Keeps the library loaded; state_ and notify_ point into it.
    UniqueModule module_;
    FakeConfigManagerState* state_ = nullptr;
    FakeConfigManagerNotifyEntry notify_ = nullptr;
};

// The two GUID types differ, so they are compared field by field.
bool sameGuid(const GUID& guid, const platform::Guid& expected)
{
    return guid.Data1 == expected.data1 && guid.Data2 == expected.data2 && guid.Data3 == expected.data3 &&
           std::memcmp(guid.Data4, expected.data4.data(), 8) == 0;
}

} // namespace

TEST(Win32DeviceEvents, RegistersForUsbDeviceInterfacesAndPassesEachChangeToTheWaitable)
{
    FakeLibrary fake;
    ASSERT_NE(fake.state(), nullptr);
    FakeConfigManagerState& state = *fake.state();
    {
        Win32DeviceEvents events(fakeConfigManagerLibrary);
        auto stream = events.subscribe();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(state.registerCalls, 1);
        EXPECT_EQ(state.filter.size, sizeof(cm::NotifyFilter));
        EXPECT_EQ(state.filter.filterType, cm::filterDeviceInterface);
        EXPECT_EQ(state.filter.flags, 0u);
        EXPECT_TRUE(sameGuid(state.filter.u.interfaceClass, platform::guidDevinterfaceUsbDevice));
        EXPECT_FALSE(waitableReady(stream->waitable()));
        EXPECT_FALSE(stream->wait(0));

        ASSERT_TRUE(fake.notify(cm::actionInterfaceArrival));
        // A second arrival before any drain must be counted, not merged with the first: the drain
        // below gives 2 arrivals and 1 removal.
        ASSERT_TRUE(fake.notify(cm::actionInterfaceArrival));
        ASSERT_TRUE(fake.notify(cm::actionInterfaceRemoval));
        // A query-remove is no change of the attached set.
        ASSERT_TRUE(fake.notify(2));
        EXPECT_TRUE(waitableReady(stream->waitable()));
        EXPECT_TRUE(stream->wait(0));
        // Draining hands over the counts and also clears the waitable.
        platform::DeviceChanges changes = stream->drain();
        EXPECT_EQ(changes.arrivals, 2u);
        EXPECT_EQ(changes.removals, 1u);
        EXPECT_FALSE(waitableReady(stream->waitable())) << "drained";

        // Sent alone after the drain, so a signal here could come only from the query-remove.
        ASSERT_TRUE(fake.notify(2));
        EXPECT_FALSE(waitableReady(stream->waitable()));
        // Checked on both sides of the scope's end: the registration lasts while the stream and
        // its source live, and is given up once.
        EXPECT_EQ(state.unregisterCalls, 0);
    }
    // Still readable because the fake holds its own reference to the library.
    EXPECT_EQ(state.unregisterCalls, 1);
    EXPECT_TRUE(state.unregisteredTheOneItGave);
}

TEST(Win32DeviceEvents, ARefusedRegistrationGivesNoNotifications)
{
    FakeLibrary fake;
    ASSERT_NE(fake.state(), nullptr);
    // Has to be set before subscribe, which is when the library is asked.
    fake.state()->registerResult = 0x13; // CR_FAILURE
    Win32DeviceEvents events(fakeConfigManagerLibrary);
    EXPECT_EQ(events.subscribe(), nullptr);
    EXPECT_EQ(fake.state()->registerCalls, 1);
    // A refused registration gave no handle, so there is nothing to unregister.
    EXPECT_EQ(fake.state()->unregisterCalls, 0);
}

TEST(Win32DeviceEvents, ALibraryWithoutTheNotificationInterfaceGivesNone)
{
    // The first library cannot be loaded; the second loads but lacks the entry points.
    for (const char* name : {"qv-no-such-library.dll", "kernel32.dll"})
        EXPECT_EQ(Win32DeviceEvents(name).subscribe(), nullptr) << name;
}
