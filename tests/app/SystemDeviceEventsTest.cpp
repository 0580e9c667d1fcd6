// The window on Windows, woken by the configuration manager's notifications through the real
// Win32 device events: a stand-in for the configuration manager's library delivers an arrival
// from a thread of its own, as the system's pool does, and the window's event notifier makes
// the poll that shows the page, with its timer held.
#include "AppHarness.h"

#include "platform/win32/UniqueModule.h"
#include "platform/win32/Win32DeviceEvents.h"
#include "tests/win32/FakeConfigManager.h"

#include <QLabel>
#include <QTimer>

using namespace apptest;

namespace {

class SystemDeviceEvents : public UpdaterTest {};

} // namespace

TEST_F(SystemDeviceEvents, APlugInShowsThePageWithoutWaitingForTheTimer)
{
    platform::win32::UniqueModule library(LoadLibraryA(QV_FAKE_CONFIG_MANAGER));
    ASSERT_NE(library.get(), nullptr) << QV_FAKE_CONFIG_MANAGER;
    auto notify = platform::win32::resolveEntryPoint<FakeConfigManagerNotifyEntry>(library.get(), "FakeConfigManager_Notify");
    ASSERT_NE(notify, nullptr);

    platform::win32::Win32DeviceEvents events(QV_FAKE_CONFIG_MANAGER);
    platform::Services withSystemEvents = world.services();
    withSystemEvents.deviceEvents = &events;
    platform::ScopedServices scoped(withSystemEvents);

    openWindow();
    for (QTimer* timer : window->findChildren<QTimer*>())
        timer->stop();
    ASSERT_EQ(text("statusLabel"), QStringLiteral("No devices connected, attach the Quorvex you wish to configure."));

    attachModel(16, "H0001601");
    settleEvents();
    EXPECT_EQ(page(), nullptr) << "the window polled without being told";
    ASSERT_TRUE(notify(platform::win32::cm::actionInterfaceArrival));
    settleEvents();
    EXPECT_NE(page(), nullptr) << "the arrival did not make the window poll";
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Device ready."));
    closeWindow();
}
