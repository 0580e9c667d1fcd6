/*
 * Runs whole installations against a simulated probe and checks three sides of each: what the
 * probe received, what the page reported, and how the window is left. A test attaches a model,
 * opens the window, sets up faults or follows the progress signal, and then presses Install.
 * pressInstall() comes back when the installation is over, so results can be read on the next
 * line, while anything that must happen in the middle is done from a progress handler. Messages
 * meant for the error box are gathered in the fixture's errors list.
 */
#include "AppHarness.h"

#include "loader/LoaderProtocol.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace apptest;

namespace {

// The label is compared with its markup, so the tags are part of the expected text.
const QString serialPrefix = QStringLiteral("<b>Serial Number:</b> ");

// Asks the probe rather than the page, so a version shown without the image having been written
// does not pass.
bool holdsCarriedImage(sim::VirtualDevice& device, const FirmwareCatalogueEntry& row)
{
    return device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength});
}

// Counts in the probe's whole list of requests, so an expected number covers everything the test
// has done to the device so far.
std::size_t requestsWithTag(sim::VirtualDevice& device, std::uint8_t tag)
{
    std::vector<std::uint8_t> tags = device.probe()->requestTags();
    return static_cast<std::size_t>(std::count(tags.begin(), tags.end(), tag));
}

// One report of the page's progress signal.
struct Report {
    int step;
    // The total in the report that opens a phase, such as 113256, and -1 in the reports that
    // follow it.
    int steps;
    // Null and empty texts are kept apart: a null pointer from the signal becomes nullopt.
    std::optional<std::string> taskdesc;
    std::optional<std::string> units;

    bool operator==(const Report&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the reports with it instead of
// their raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << '(' << report.step << ", " << report.steps << ", " << report.taskdesc.value_or("null") << ", "
               << report.units.value_or("null") << ')';
}

class Installation : public UpdaterTest {
protected:
    // Follows the page's reports, and what the window's switches read while each was made.
    void recordReports()
    {
        // With the window as context object the connection ends when the window is destroyed.
        QObject::connect(page(), &UpdaterWidget::progress, window.get(),
                         [this](int step, int steps, const char* taskdesc, const char* units) {
                             reports.push_back({step, steps, taskdesc ? std::optional<std::string>(taskdesc) : std::nullopt,
                                                units ? std::optional<std::string>(units) : std::nullopt});
                             // Read inside the report, since after pressInstall() both switches
                             // may already have been set back.
                             pollingDuringInstall.push_back(window->pollingEnabled);
                             buttonDuringInstall.push_back(installButton()->isEnabled());
                         });
    }

    // After every installation, successful or not.
    void expectWindowUsableAgain()
    {
        EXPECT_TRUE(installButton()->isEnabled());
        EXPECT_TRUE(window->pollingEnabled);
        EXPECT_EQ(progressBar()->value(), 0);
    }

    // The three lists grow together, one entry per report under the same index, and stay empty
    // unless recordReports() was called.
    std::vector<Report> reports;
    std::vector<bool> pollingDuringInstall;
    std::vector<bool> buttonDuringInstall;
};

struct ModelCase {
    const char* name;
    std::uint16_t productId;
    std::string serial;
};

class InstallsModel : public Installation, public ::testing::WithParamInterface<ModelCase> {};

} // namespace

TEST_P(InstallsModel, WritesTheCarriedImageAndShowsItsVersionTwoPollsLater)
{
    const FirmwareCatalogueEntry& row = rowFor(GetParam().productId);
    sim::VirtualDevice& device = attachModel(GetParam().productId, GetParam().serial);
    openWindow();
    ASSERT_NE(page(), nullptr);
    // The probe must start with other firmware, or the same comparison at the end of the test
    // would prove nothing.
    ASSERT_NE(text("installedLabel"), carriedVersionText(row));

    pressInstall();
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(holdsCarriedImage(device, row));
    EXPECT_EQ(device.probe()->requestTags().back(), loaderTagDisconnect);
    EXPECT_EQ(text("statusLabel"), QString());
    EXPECT_TRUE(window->pollingEnabled);
    EXPECT_EQ(progressBar()->value(), 0);

    // The page shows the firmware that was there before: it takes no Install until it goes.
    EXPECT_FALSE(installButton()->isEnabled());
    // Emitting clicked() gets past the disabled button, which click() would respect. An unchanged
    // number of requests shows that the slot itself refuses.
    const std::size_t requests = device.probe()->requestTags().size();
    emit installButton()->clicked();
    EXPECT_EQ(device.probe()->requestTags().size(), requests);

    // The first poll takes the old page away and the second builds a new one, which is where the
    // new version is shown.
    window->poll();
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(blankPageShown());
    window->poll();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(text("installedLabel"), carriedVersionText(row));
    EXPECT_TRUE(installButton()->isEnabled());
    EXPECT_EQ(text("serialLabel"), serialPrefix + QString::fromStdString(GetParam().serial));
}

// Product 16 also covers a probe that comes back under a new path in the middle of its
// installation.
INSTANTIATE_TEST_SUITE_P(EveryModel, InstallsModel,
                         ::testing::Values(ModelCase{"Tallis", 3, "T0000301"}, ModelCase{"Wren", 4, "04020017"},
                                           ModelCase{"Plover", 5, "P0000501"}, ModelCase{"Heron", 16, "H0001601"}),
                         CaseName());

TEST_F(Installation, ReportsFifteenStepsPerPhaseForTheTallisImage)
{
    const FirmwareCatalogueEntry& tallis = rowFor(3);
    // The counts below rest on this length. In pieces of 8192 there are 13 full multiples below
    // it, up to 106496; with the opening report at 0 and the closing one at 113256 that makes 15
    // per phase and 45 in all.
    ASSERT_EQ(tallis.imageLength, 113256u);
    attachModel(3, "T0000301");
    openWindow();
    recordReports();
    pressInstall();
    ASSERT_TRUE(errors.empty());

    std::vector<Report> erase{{0, 113256, "Erasing memory, do not remove Quorvex", "bytes"}};
    for (int done = 8192; done < 113256; done += 8192)
        erase.push_back({done, -1, std::nullopt, std::nullopt});
    erase.push_back({113256, -1, std::nullopt, std::nullopt});
    ASSERT_EQ(erase.size(), 15u);
    ASSERT_EQ(reports.size(), 45u);
    EXPECT_EQ(std::vector<Report>(reports.begin(), reports.begin() + 15), erase);

    const char* descriptions[] = {"Erasing memory, do not remove Quorvex", "Downloading firmware, do not remove Quorvex",
                                  "Verifying firmware"};
    // Phase p covers the reports p * 15 to p * 15 + 14, so verifying opens at index 30 and ends at
    // 44.
    for (std::size_t phase = 0; phase < 3; ++phase) {
        EXPECT_EQ(reports[phase * 15].taskdesc, descriptions[phase]);
        EXPECT_EQ(reports[phase * 15 + 14].step, 113256);
    }
    // Button and polling stay off from the first report to the last.
    EXPECT_EQ(std::count(pollingDuringInstall.begin(), pollingDuringInstall.end(), true), 0);
    EXPECT_EQ(std::count(buttonDuringInstall.begin(), buttonDuringInstall.end(), true), 0);
}

TEST_F(Installation, PollsDuringTheInstallationLeaveThePageAlone)
{
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    QuorvexUpdaterWidget* installing = page();
    QObject::connect(page(), &UpdaterWidget::progress, window.get(), [&](int, int, const char*, const char*) {
        // The device is gone just while the poll runs, so a poll that acted on what it saw would
        // remove the page. How the installation itself ends is not asked here.
        device.unplug();
        window->poll();
        device.plugIn();
    });
    pressInstall();
    EXPECT_EQ(page(), installing);
}

// What the X tests show with real input, on any platform: a click that reaches the slot while
// the installation runs (the button's animation delivers one, disabled or not) and a close.
TEST_F(Installation, AClickAndACloseWhileItRunsAreRefused)
{
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    openWindow();
    window->show();
    bool clicked = false;
    // Stays empty if the handler never ran, so the comparison with false below tells a refused
    // close from one that was not tried.
    std::optional<bool> closed;
    QObject::connect(page(), &UpdaterWidget::progress, window.get(), [&] {
        if (!clicked) {
            // Set before the click and the close, so a report arriving during either does not
            // start them again.
            clicked = true;
            emit installButton()->clicked();
            closed = window->close();
        }
    });
    pressInstall();

    EXPECT_TRUE(errors.empty()) << errors.front();
    // A second installation would have sent a second connect request.
    EXPECT_EQ(requestsWithTag(device, loaderTagConnect), 1u);
    EXPECT_EQ(closed, false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(3)));
    // The same window does close once nothing is running, so the refusal was due to the
    // installation alone.
    EXPECT_TRUE(window->close());
}

namespace {

struct FailureCase {
    const char* name;
    sim::Fault fault;
    // The kind of request the fault is tied to, which decides the step that fails.
    std::uint8_t tag;
    std::string message;
};

class FailingStep : public Installation, public ::testing::WithParamInterface<FailureCase> {};

} // namespace

TEST_P(FailingStep, ReachesTheErrorBoxWithItsPrefixAndLeavesTheWindowUsable)
{
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    QuorvexUpdaterWidget* failing = page();
    // The fault strikes one request and is then used up, which is why the second attempt below
    // succeeds on the same device.
    device.probe()->faults().inject(GetParam().fault, 1, GetParam().tag);

    pressInstall();
    EXPECT_EQ(errors, std::vector<std::string>{GetParam().message});
    expectWindowUsableAgain();

    // After a failure the page stays through the next poll, unlike after a success, where that
    // poll removes it.
    window->poll();
    EXPECT_EQ(page(), failing);

    // Nothing is left behind that stops the next attempt.
    pressInstall();
    // Still the one message from the first attempt: the second added none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(5)));
}

// The cases follow the order of an installation. Erase, download and verify errors carry the name
// of their phase in front, connect and disconnect errors do not. A refused disconnect counts as a
// failure although it comes after the verify phase.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, FailingStep,
    ::testing::Values(
        FailureCase{"ConnectRefused", sim::Fault::StatusZero, loaderTagConnect, "connect failed"},
        FailureCase{"EraseRefused", sim::Fault::StatusZero, loaderTagEraseMemory, "Erase failed : memory erase failed"},
        FailureCase{"EraseWrongTag", sim::Fault::WrongTag, loaderTagEraseMemory,
                    "Erase failed : memory erase failed, unexpected tag returned"},
        FailureCase{"WriteRefused", sim::Fault::StatusZero, loaderTagWriteMemory, "Download failed : memory write failed"},
        FailureCase{"CheckUnanswered", sim::Fault::NoReply, loaderTagCheckMemory,
                    "Verify failed : hardware error: target JTAG adapter data link read timed out"},
        FailureCase{"ChecksumMismatch", sim::Fault::CorruptChecksum, loaderTagCheckMemory,
                    "Verify failed : crc check mismatch"},
        FailureCase{"DisconnectRefused", sim::Fault::StatusZero, loaderTagDisconnect, "disconnect failed"}),
    CaseName());

TEST_F(Installation, FirstVerifiedPieceMismatchingStopsBeforeTheNextAndDoesNotDisconnect)
{
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    openWindow();
    recordReports();
    device.probe()->faults().inject(sim::Fault::CorruptChecksum, 1, loaderTagCheckMemory);
    pressInstall();

    EXPECT_EQ(errors, std::vector<std::string>{"Verify failed : crc check mismatch"});
    // One check request means that verifying stopped at the first bad piece.
    EXPECT_EQ(requestsWithTag(device, loaderTagCheckMemory), 1u);
    EXPECT_EQ(requestsWithTag(device, loaderTagDisconnect), 0u);
    // The verify phase's opening report and the report that empties the bar.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2], (Report{0, 113256, "Verifying firmware", "bytes"}));
    // The closing report gives the full 113256 although verifying got no further than its first
    // piece.
    EXPECT_EQ(reports.back(), (Report{113256, -1, std::nullopt, std::nullopt}));
    EXPECT_EQ(text("statusLabel"), QString());
    expectWindowUsableAgain();
}

TEST_F(Installation, ReenumeratingProbeIsFoundAgainUnderItsNewPath)
{
    sim::VirtualDevice& device = attachModel(16, "H0001601");
    // A copy, taken before the installation changes the path.
    const std::string oldPath = device.devicePath();
    openWindow();
    pressInstall();

    ASSERT_TRUE(errors.empty()) << errors.front();
    // Once when it was attached and once more during the installation.
    EXPECT_EQ(device.enumerations(), 2u);
    EXPECT_NE(device.devicePath(), oldPath);
    // The page's record has to follow the probe to its new path.
    EXPECT_EQ(page()->deviceRecord().devicePath, device.devicePath());
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(16)));
}

TEST_F(Installation, ReenumeratingModelWithoutFirmwareConnectsOnceOverItsLink)
{
    sim::VirtualDevice& device = attachModel(16, "H0001601", false);
    openWindow();
    // Taken after the window has opened, so that only pipes opened by the installation count. None
    // are expected: without firmware to leave, the installation goes over the link the page
    // already holds.
    std::uint64_t opens = world.pipeOpenAttempts();
    pressInstall();

    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(world.pipeOpenAttempts(), opens);
    EXPECT_EQ(requestsWithTag(device, loaderTagConnect), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(16)));
}

TEST_F(Installation, ProbeThatDoesNotComeBackFailsAtTheEleventhReopenThenInstallOpensAfresh)
{
    // Built by hand instead of through attachModel() because the delay has to be set before the
    // probe is attached.
    sim::ProbeConfig config = sim::modelProbe(16, "H0001601", true);
    config.installedImage = olderImage(rowFor(16));
    // Ten minutes on the virtual clock, longer than all the pauses between the reopen attempts
    // together, so each attempt finds the probe still away.
    config.reenumerationDelayMs = 10 * 60 * 1000;
    sim::VirtualDevice& device = world.attachProbe(config);
    openWindow();
    std::uint64_t opens = world.pipeOpenAttempts();
    std::uint64_t sleeps = world.virtualClock()->sleepCount();
    pressInstall();

    EXPECT_EQ(errors, std::vector<std::string>{"cannot open device driver"});
    // Eleven attempts, each after its own pause, each refused at its first pipe.
    EXPECT_EQ(world.pipeOpenAttempts() - opens, 11u);
    EXPECT_EQ(world.virtualClock()->sleepCount() - sleeps, 11u);
    // The dead link is dropped, which makes the next Install open a new one.
    EXPECT_FALSE(page()->hasLink());
    EXPECT_TRUE(installButton()->isEnabled());
    EXPECT_TRUE(window->pollingEnabled);

    // Once the probe is back, Install opens a link of its own and goes on.
    world.clock().sleep(10 * 60 * 1000);
    pressInstall();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(16)));
    EXPECT_EQ(page()->deviceRecord().devicePath, device.devicePath());
}

TEST_F(Installation, AProbeRepluggedBetweenPollsIsReachedAgainAtTheNextInstall)
{
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    QuorvexUpdaterWidget* shown = page();
    device.unplug();
    device.plugIn();
    window->poll();
    ASSERT_EQ(page(), shown) << "same serial at both polls: the page and its dead link stay";

    // The first press fails on the dead link and the second opens a new one, so exactly one error
    // is expected over both.
    pressInstall();
    ASSERT_EQ(errors.size(), 1u);
    expectWindowUsableAgain();
    pressInstall();
    EXPECT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_TRUE(holdsCarriedImage(device, rowFor(5)));
}

TEST_F(Installation, AltIPressesInstall)
{
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    window->show();
    window->activateWindow();
    // Shortcuts reach only the active window, so the key must not be sent earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_I, Qt::AltModifier);
    // A mnemonic shows the button pressed for a moment, then clicks it.
    EXPECT_TRUE(installButton()->isDown());
    // The click comes from a timer, so events have to be handled here before the installation can
    // start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsCarriedImage(device, rowFor(5)); }, 5000));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// While the "Error" box is open, polls run and may delete the page whose button was pressed.
TEST_F(Installation, PollInsideTheErrorBoxMayDeleteThePage)
{
    sim::VirtualDevice& device = attachModel(5, "P0000501");
    openWindow();
    device.probe()->faults().inject(sim::Fault::StatusZero, 1, loaderTagEraseMemory);
    // Takes the place of the fixture's reporter for the rest of the test. Unplugging and polling
    // inside it does what a poll would do while the box is open.
    ScopedErrorReporter box([&](const std::string& message) {
        errors.push_back(message);
        device.unplug();
        window->poll();
    });
    window->show();
    // A mouse click runs through the button's own event handling, which has not returned yet when
    // the poll takes the page away.
    QTest::mouseClick(installButton(), Qt::LeftButton);
    EXPECT_EQ(errors, std::vector<std::string>{"Erase failed : memory erase failed"});
    EXPECT_EQ(page(), nullptr);
}
