// The window on a system that tells of USB devices coming and going: besides its timer, each
// batch of notifications makes one poll at once, except while an installation runs.
#include "AppHarness.h"

#include "tests/support/Waitable.h"

#include <QLabel>
#include <QTimer>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

using namespace apptest;

namespace {

const QString noDevices = QStringLiteral("No devices connected, attach the Quorvex you wish to configure.");
const QString ready = QStringLiteral("Device ready.");

class EventPolling : public UpdaterTest {
protected:
    // A window whose timer is held, so whatever polls is the notifications' doing.
    void openWindowWithEvents(bool events)
    {
        world.setDeviceEvents(events);
        openWindow();
        for (QTimer* timer : window->findChildren<QTimer*>())
            timer->stop();
    }
};

struct PlugCase {
    const char* name;
    bool events;
    bool pageAtOnce;
};

class PlugIn : public EventPolling, public ::testing::WithParamInterface<PlugCase> {};

} // namespace

TEST_P(PlugIn, ShowsThePageAtOnceWhenTheSystemTellsOfIt)
{
    openWindowWithEvents(GetParam().events);
    ASSERT_EQ(text("statusLabel"), noDevices);
    attachModel(16, "H0001601");
    settleEvents();
    EXPECT_EQ(page() != nullptr, GetParam().pageAtOnce);
    EXPECT_EQ(text("statusLabel"), GetParam().pageAtOnce ? ready : noDevices);
    // The timer's poll finds it either way.
    window->poll();
    EXPECT_NE(page(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Systems, PlugIn,
                         ::testing::Values(PlugCase{"WithNotifications", true, true},
                                           PlugCase{"ListingOnly", false, false}),
                         CaseName());

TEST_F(EventPolling, UnplugDropsThePageAtOnceAndTheNextPollShowsNoDevice)
{
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    openWindowWithEvents(true);
    ASSERT_NE(page(), nullptr);
    device.unplug();
    settleEvents();
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(blankPageShown());
    EXPECT_EQ(text("statusLabel"), ready) << "a page that goes leaves the rest to the next poll";
    window->poll();
    EXPECT_EQ(text("statusLabel"), noDevices);
}

TEST_F(EventPolling, ABurstOfChangesIsOnePoll)
{
    openWindowWithEvents(true);
    const std::uint32_t listings = world.bindCalls();
    world.attachDevice(0x046D, 0xC52B, "K1");
    attachModel(5, "P0000501");
    world.attachDevice(0x0403, 0x6010);
    settleEvents();
    EXPECT_EQ(world.bindCalls() - listings, 1u);
    EXPECT_NE(page(), nullptr);
}

TEST_F(EventPolling, ChangesDuringAnInstallationAreTakenAndPollNothing)
{
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    openWindowWithEvents(true);
    QuorvexUpdaterWidget* installing = page();
    ASSERT_NE(installing, nullptr);
#ifdef Q_OS_WIN
    auto* notifier = window->findChild<QWinEventNotifier*>();
    ASSERT_NE(notifier, nullptr);
    const platform::EventWaitable watched = notifier->handle();
#else
    auto* notifier = window->findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    const auto watched = static_cast<platform::EventWaitable>(notifier->socket());
#endif

    // Another device comes at the first report and goes at the next; the window lets events
    // run at every report.
    // The installation lists once itself, before its first report, to tell whether the serial
    // number singles the probe out; from then on only events could make a listing.
    int reports = 0;
    sim::VirtualDevice* other = nullptr;
    std::uint32_t listings = 0;
    QObject::connect(installing, &UpdaterWidget::progress, window.get(), [&] {
        if (++reports == 1) {
            listings = world.bindCalls();
            other = &world.attachDevice(0x046D, 0xC52B, "K1");
        } else if (reports == 2) {
            other->unplug();
        }
    });
    pressInstall();

    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(device.probe()->holdsImage(rowFor(3).loadAddress, {rowFor(3).image, rowFor(3).imageLength}));
    EXPECT_EQ(page(), installing);
    EXPECT_EQ(world.bindCalls(), listings);
    EXPECT_FALSE(testsupport::waitableReady(watched))
        << "the notifications were taken, or the notifier would wake the loop without end";
}
