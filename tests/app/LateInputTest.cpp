// The window on a real X server, driven by xdotool: its input goes through the server and Qt's
// input queue as a user's does (QTest's clicks are handed straight to the widget and never wait
// in that queue). The world runs on the real clock over a slow wire, so that an installation
// lasts long enough for input to come in while it runs.
#include "AppHarness.h"
#include "XInput.h"

#include "loader/LoaderProtocol.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <ostream>

using namespace apptest;

namespace {

constexpr int installBoundMs = 60000;

// Installations begun: each erases the piece at the load address once.
std::size_t installationsSeen(sim::VirtualDevice& device, const FirmwareCatalogueEntry& row)
{
    std::size_t count = 0;
    for (const sim::LoggedRequest& request : device.probe()->requests())
        count += request.tag == loaderTagEraseMemory && request.address == row.loadAddress;
    return count;
}

bool holdsCarriedImage(sim::VirtualDevice& device, const FirmwareCatalogueEntry& row)
{
    return device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength});
}

class LateInput : public UpdaterTest {
protected:
    LateInput() : UpdaterTest(slowWire()) {}

    void SetUp() override
    {
        if (std::string why = whyNoXInput(); !why.empty())
            GTEST_SKIP() << why;
    }

    // The window on show and active, the pointer resting on Install.
    void showWindowWithPointerOnInstall()
    {
        openWindow();
        ASSERT_NE(page(), nullptr);
        ASSERT_TRUE(showWithPointerOn(*window, *installButton()));
        QObject::connect(page(), &UpdaterWidget::progress, window.get(), [this] { ++reports; });
    }

    // Until an installation has run and ended, and then a while longer: input replayed after it
    // (an animated click included) would start its own installation in that while.
    void waitForTheInstallationToEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return reports > 0 && window->pollingEnabled; }, installBoundMs));
        QTest::qWait(500);
        ASSERT_TRUE(window->pollingEnabled);
    }

    int reports = 0;
};

} // namespace

TEST_F(LateInput, ClicksAndKeysDuringAnInstallationStartNoOther)
{
    const FirmwareCatalogueEntry& row = rowFor(3);
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    showWindowWithPointerOnInstall();
    QPointer<QuorvexUpdaterWidget> installing = page();
    QObject::connect(installing, &UpdaterWidget::progress, window.get(), [this] {
        // Early in the erase phase: three clicks on the disabled button, its mnemonic, Space, Enter.
        if (reports == 2) {
            EXPECT_TRUE(clicksAndKeys());
        }
    });

    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    waitForTheInstallationToEnd();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, row));

    // Input is taken again afterwards: the next page's Install answers its mnemonic.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installing.isNull() && page(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return installationsSeen(device, row) == 2; }, installBoundMs));
}

namespace {

struct RaceCase {
    const char* name;
    std::uint16_t productId;
    const char* serial;

    friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

class MnemonicThenClick : public LateInput, public ::testing::WithParamInterface<RaceCase> {};

} // namespace

// Alt+I shows the button pressed for 100 ms and then clicks it; a click within those 100 ms has
// started the installation already, so the animation's click comes while it runs.
TEST_P(MnemonicThenClick, MakesOneInstallation)
{
    const FirmwareCatalogueEntry& row = rowFor(GetParam().productId);
    sim::ProbeConfig config = sim::modelProbe(GetParam().productId, GetParam().serial, true);
    config.installedImage = olderImage(row);
    config.reenumerationDelayMs = 300;
    sim::VirtualDevice& device = world.attachProbe(config);
    showWindowWithPointerOnInstall();
    int clicks = 0;
    QObject::connect(installButton(), &QPushButton::clicked, window.get(), [&] { ++clicks; });

    // Both wait in the queue (the pause lets Qt's X reader take them in, however busy the
    // machine), so the click is handled right after the mnemonic.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QThread::msleep(200);
    waitForTheInstallationToEnd();

    EXPECT_EQ(clicks, 2) << "the click and the animation's click";
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(holdsCarriedImage(device, row));
}

INSTANTIATE_TEST_SUITE_P(Models, MnemonicThenClick,
                         ::testing::Values(RaceCase{"Tallis", 3, "T0000301"}, RaceCase{"Heron", 16, "H0001601"}),
                         CaseName());

TEST_F(LateInput, CloseDuringAnInstallationIsRefusedUntilItHasEnded)
{
    const FirmwareCatalogueEntry& row = rowFor(3);
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    showWindowWithPointerOnInstall();
    WindowManagerClose manager;
    ASSERT_TRUE(manager.usable());

    int closedAt = 0;
    bool hiddenDuring = false;
    QString statusAfterClose;
    QObject::connect(page(), &UpdaterWidget::progress, window.get(), [&](int, int, const char* taskdesc, const char*) {
        if (closedAt) {
            hiddenDuring = hiddenDuring || !window->isVisible();
            if (reports == closedAt + 1)
                statusAfterClose = text("statusLabel");
        } else if (taskdesc && std::string(taskdesc) == "Downloading firmware, do not remove Quorvex") {
            manager.close(*window);
            closedAt = reports;
        }
    });

    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    waitForTheInstallationToEnd();
    ASSERT_NE(closedAt, 0);
    EXPECT_FALSE(hiddenDuring);
    EXPECT_EQ(statusAfterClose, QStringLiteral("Downloading firmware, do not remove Quorvex."));
    EXPECT_TRUE(window->isVisible()) << "a close asked for during the installation acts after it";
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, row));

    // Once it has ended, the window closes as ever.
    manager.close(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}

namespace {

struct GapCase {
    const char* name;
    int gapMs;

    friend void PrintTo(const GapCase& gap, std::ostream* out) { *out << gap.name; }
};

// The shortest installation there is, a Plover's with no wire to slow it: over before a double
// click's second click comes.
class DoubleClick : public UpdaterTest, public ::testing::WithParamInterface<GapCase> {
protected:
    DoubleClick() : UpdaterTest(realClock()) {}

    static sim::WorldOptions realClock()
    {
        sim::WorldOptions options;
        options.realTime = true;
        return options;
    }

    void SetUp() override
    {
        if (std::string why = whyNoXInput(); !why.empty())
            GTEST_SKIP() << why;
    }
};

} // namespace

TEST_P(DoubleClick, OnInstallMakesOneInstallation)
{
    const FirmwareCatalogueEntry& row = rowFor(5);
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    ASSERT_NE(page(), nullptr);
    ASSERT_TRUE(showWithPointerOn(*window, *installButton()));

    ASSERT_TRUE(xdotoolWhileHandlingEvents({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                            QStringLiteral("--delay"), QString::number(GetParam().gapMs),
                                            QStringLiteral("1")}));
    // A second installation would have begun by now; the page after the next comes later than
    // this, two polls after the first installation.
    QTest::qWait(300);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, row));
}

INSTANTIATE_TEST_SUITE_P(Gaps, DoubleClick,
                         ::testing::Values(GapCase{"Gap60ms", 60}, GapCase{"Gap150ms", 150}, GapCase{"Gap250ms", 250}),
                         CaseName());
