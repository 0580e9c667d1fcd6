/*
 * Sets up what the window tests share: a virtual world with probes attached, one updater window
 * over it, and lookups of the window's widgets by object name. A test attaches models, opens the
 * window, presses Install and reads the labels back, with settleEvents() running the Qt loop so
 * that notifications arrive. The lookups go through the window, so openWindow() must come first.
 * TearDown() closes the window and then expects the world to have no handle or request left.
 */
#include "AppHarness.h"

#include "firmware/ImageHeader.h"
#include "link/Discovery.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include "tests/support/Waitable.h"
#endif

#include <chrono>

namespace apptest {

namespace {

// How long a notification may take to reach the window's loop.
[[maybe_unused]] constexpr int settleBoundMs = 5000;

} // namespace

sim::WorldOptions slowWire()
{
    sim::WorldOptions options;
    options.realTime = true;
    options.wire = {200'000, std::chrono::milliseconds(2)};
    return options;
}

const FirmwareCatalogueEntry& rowFor(std::uint16_t productId)
{
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = productId;
    record.serialNumber = "04020001";
    const FirmwareCatalogueEntry* row = catalogueEntryFor(record);
    // The caller gets a reference, so an uncatalogued id has to throw here; there is no null row
    // to hand back.
    if (!row)
        throw std::invalid_argument("not a catalogued product");
    return *row;
}

QString carriedVersionText(const FirmwareCatalogueEntry& row)
{
    return QStringLiteral("<b>Version: </b>") + QString::fromStdString(versionDescription(decodeImageHeader(row.image)));
}

void UpdaterTest::TearDown()
{
    // The window goes first: its page and link may still hold handles, and the counts below mean
    // something only after that.
    closeWindow();
    EXPECT_EQ(world.openHandles(), 0u);
    EXPECT_EQ(world.outstandingRequests(), 0u);
}

sim::VirtualDevice& UpdaterTest::attachModel(std::uint16_t productId, const std::string& serial, bool firmwareInstalled)
{
    sim::ProbeConfig config = sim::modelProbe(productId, serial, firmwareInstalled);
    // rowFor() throws for an uncatalogued product, but only on this path; without firmware the
    // probe keeps the configuration modelProbe() gave it.
    if (firmwareInstalled)
        config.installedImage = sim::olderImage(rowFor(productId));
    return world.attachProbe(config);
}

PollableUpdater& UpdaterTest::openWindow()
{
    window = std::make_unique<PollableUpdater>();
    theUpdater = window.get();
    return *window;
}

void UpdaterTest::closeWindow()
{
    // Cleared before the window is destroyed, so nothing that runs during the destruction finds a
    // dying window through it. A second call, as from TearDown() after a test closed the window
    // itself, does no harm.
    theUpdater = nullptr;
    window.reset();
    settleEvents();
}

void UpdaterTest::settleEvents()
{
    QCoreApplication::processEvents();
    // A descriptor's readiness is seen by the loop it wakes; an event handle's is seen by a
    // waiting thread of the system's, whose word reaches the loop a moment later. Until the
    // window has taken what waits, it is still coming.
#ifdef Q_OS_WIN
    const auto* notifier = window ? window->findChild<QWinEventNotifier*>() : nullptr;
    if (!notifier)
        return;
    QDeadlineTimer bound(settleBoundMs);
    // Ends when the handle is no longer signalled, which means the window took the notification.
    // The bound keeps a notification nobody takes from hanging the test.
    while (testsupport::waitableReady(notifier->handle()) && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
#endif
}

void UpdaterTest::pressInstall()
{
    installButton()->click();
}

QuorvexUpdaterWidget* UpdaterTest::page() const { return window->currentDevicePage(); }

QLabel* UpdaterTest::label(const char* name) const
{
    auto* found = window->findChild<QLabel*>(QString::fromLatin1(name));
    // Throws so that text() can dereference the result; the other lookups return null for a
    // missing widget.
    if (!found)
        throw std::logic_error(std::string("no label ") + name);
    return found;
}

QString UpdaterTest::text(const char* name) const { return label(name)->text(); }

QGroupBox* UpdaterTest::group(const char* name) const
{
    return window->findChild<QGroupBox*>(QString::fromLatin1(name));
}

QProgressBar* UpdaterTest::progressBar() const { return window->findChild<QProgressBar*>(QStringLiteral("progressBar")); }

QStackedWidget* UpdaterTest::pageStack() const { return window->findChild<QStackedWidget*>(QStringLiteral("pageStack")); }

QPushButton* UpdaterTest::installButton() const
{
    return window->findChild<QPushButton*>(QStringLiteral("installButton"));
}

QTextEdit* UpdaterTest::notesView() const { return window->findChild<QTextEdit*>(QStringLiteral("notesView")); }

bool UpdaterTest::blankPageShown() const
{
    return pageStack()->currentWidget() == window->findChild<QWidget*>(QStringLiteral("blankPage"));
}

} // namespace apptest
