/*
 * Runs the updater window against virtual probes and compares its labels, group boxes and device
 * page with what each attached state should give. Opening the window already shows the state of
 * the probes present, so tests attach them before openWindow() or call poll() themselves
 * afterwards. Case tables pair an action on the virtual world with an expected Shown, and the
 * tests apply the action, poll and compare. A page on show needs two polls to give way: the first
 * removes it and leaves the other widgets alone, the second shows the new state.
 */
#include "AppHarness.h"

#include "update/ModelCatalogue.h"
#include "loader/LoaderProtocol.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <functional>

using namespace apptest;

namespace {

// These texts are compared whole with what the labels hold, so a change of wording in the window
// has to be made here too.
const QString noDevices = QStringLiteral("No devices connected, attach the Quorvex you wish to configure.");
const QString severalDevices = QStringLiteral("Multiple devices connected, attach only one Quorvex.");
const QString unsupported = QStringLiteral("The attached Quorvex is not supported by Quorvex Update.");
const QString ready = QStringLiteral("Device ready.");
// The prefixes include their markup, since the tests compare the labels' source text. With no
// device to describe, a label holds its prefix alone.
const QString serialPrefix = QStringLiteral("<b>Serial Number:</b> ");
const QString variantPrefix = QStringLiteral("<b>Variant:</b> ");

// What the window shows after a poll.
struct Shown {
    QString status;
    QString serial;
    QString variant;
    bool hardwareEnabled;
    bool firmwareEnabled;
    // True when the blank page is not the one on show.
    bool devicePage;

    // Compares all six fields, so one EXPECT_EQ on a Shown also catches a widget that changed when
    // it should have stayed.
    bool operator==(const Shown&) const = default;
};

// GoogleTest prints a Shown through this when a comparison fails. It sits in the same namespace as
// Shown so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << '"' << shown.status.toStdString() << "\" \"" << shown.serial.toStdString() << "\" \""
               << shown.variant.toStdString() << "\" hardware " << shown.hardwareEnabled << " firmware "
               << shown.firmwareEnabled << " page " << shown.devicePage;
}

class Polling : public UpdaterTest {
protected:
    // Reads the widgets anew at each call, so the result is a snapshot that later polls do not
    // alter.
    Shown shown() const
    {
        return {text("statusLabel"),
                text("serialLabel"),
                text("variantLabel"),
                group("hardwareBox")->isEnabled(),
                group("firmwareBox")->isEnabled(),
                !blankPageShown()};
    }
};

// Built from the strings above, which must stay defined before it: objects like these are
// initialised in their order of definition within a file.
const Shown nothingAttached{noDevices, serialPrefix, variantPrefix, false, false, false};
const Shown heronReady{ready, serialPrefix + "SN1000", variantPrefix + "Quorvex Heron", true, true, true};

// A probe state that a poll finds, and what the window shows after it when no page was on show.
struct FreshPollCase {
    const char* name;
    // Runs before the window is opened, so the window's first look at the world finds the finished
    // state.
    std::function<void(sim::VirtualWorld&)> attach;
    Shown expected;
};

// Takes the world as an argument because the lambdas in the case tables have no fixture to call
// attachModel on.
void attachHeron(sim::VirtualWorld& world, const std::string& serial)
{
    sim::ProbeConfig config = sim::modelProbe(16, serial, true);
    config.installedImage = olderImage(rowFor(16));
    world.attachProbe(config);
}

class FreshPoll : public Polling, public ::testing::WithParamInterface<FreshPollCase> {};

} // namespace

TEST_P(FreshPoll, ShowsTheStateOfTheProbes)
{
    GetParam().attach(world);
    openWindow();
    EXPECT_EQ(shown(), GetParam().expected);
    // Checks the page pointer as well as the blank page's visibility, as the two could disagree.
    EXPECT_EQ(page() != nullptr, GetParam().expected.devicePage);
}

INSTANTIATE_TEST_SUITE_P(
    PollTable, FreshPoll,
    ::testing::Values(
        FreshPollCase{"NoProbe", [](sim::VirtualWorld&) {}, nothingAttached},
        FreshPollCase{"SeveralProbes",
                      [](sim::VirtualWorld& world) {
                          // Either probe alone would give a device page; together they must give
                          // none, and neither one's serial number may appear.
                          attachHeron(world, "SN1000");
                          attachHeron(world, "SN1001");
                      },
                      {severalDevices, serialPrefix, variantPrefix, false, false, false}},
        FreshPollCase{"OneSupportedProbe", [](sim::VirtualWorld& world) { attachHeron(world, "SN1000"); }, heronReady},
        // Devices of other vendors do not count.
        FreshPollCase{"SupportedProbeBesideOtherDevices",
                      [](sim::VirtualWorld& world) {
                          world.attachDevice(0x046D, 0xC52B, "K1");
                          attachHeron(world, "SN1000");
                          world.attachDevice(0x0403, 0x6010);
                      },
                      heronReady},
        FreshPollCase{"LoaderInformationFails",
                      [](sim::VirtualWorld& world) {
                          sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "SN1000", true));
                          // The fault stays on and concerns the loader information request alone,
                          // so the probe is found but yields no page. The row expects the error as
                          // the status, the hardware group enabled, the firmware group disabled
                          // and both labels bare.
                          device.probe()->faults().inject(sim::Fault::WrongTag, sim::always, loaderTagGetInfo);
                      },
                      {QStringLiteral("Get loader info failed, unexpected tag returned."), serialPrefix, variantPrefix,
                       true, false, false}}),
    CaseName());

TEST_F(Polling, DevicePageShowsInstalledAndCarriedFirmware)
{
    attachModel(16, "SN1000");
    openWindow();
    ASSERT_NE(page(), nullptr);
    const FirmwareCatalogueEntry& heron = rowFor(16);
    // The installed version is spelled out, whereas the carried version and the notes are taken
    // from the catalogue row.
    EXPECT_EQ(text("installedLabel"), QStringLiteral("<b>Version: </b>2.12 - Build: 2011100404.16304"));
    EXPECT_EQ(text("imageLabel"), carriedVersionText(heron));
    EXPECT_EQ(notesView()->toPlainText(),
              QString::fromLatin1(heron.releaseNotes, static_cast<qsizetype>(heron.releaseNotesLength)));
    EXPECT_TRUE(installButton()->isEnabled());
}

TEST_F(Polling, ProbeWithoutFirmwareReadsNotInstalled)
{
    // The last argument leaves the probe without firmware. A page must still open, and the variant
    // must still be known, so that firmware can be installed.
    attachModel(3, "T100", false);
    openWindow();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(text("installedLabel"), QStringLiteral("<b>Version: </b><i>Not Installed</i>"));
    EXPECT_EQ(text("variantLabel"), variantPrefix + "Quorvex Tallis");
}

TEST_F(Polling, SamePageStaysAndOpensNoFurtherLink)
{
    attachModel(16, "SN1000");
    openWindow();
    QuorvexUpdaterWidget* first = page();
    // The count is cumulative and taken after the page has opened its link, so any further attempt
    // by the two polls would raise it.
    std::uint64_t opens = world.pipeOpenAttempts();
    window->poll();
    window->poll();
    EXPECT_EQ(page(), first);
    EXPECT_EQ(world.pipeOpenAttempts(), opens);
    EXPECT_EQ(shown(), heronReady);
}

namespace {

// A change while a page is on show: the page goes at the next poll, leaving the rest; the poll
// after it shows the new state.
struct ChangeCase {
    const char* name;
    // Receives the world, the probe on show and the window, so that a row can change whichever of
    // them it needs.
    std::function<void(sim::VirtualWorld&, sim::VirtualDevice&, Updater&)> change;
    Shown afterNextPoll;
};

class PageOnShow : public Polling, public ::testing::WithParamInterface<ChangeCase> {};

} // namespace

TEST_P(PageOnShow, GoesAtOnePollAndTheNewStateShowsAtTheNext)
{
    sim::VirtualDevice& device = attachModel(16, "SN1000");
    openWindow();
    ASSERT_NE(page(), nullptr);

    GetParam().change(world, device, *window);
    window->poll();
    EXPECT_EQ(page(), nullptr);
    // The expected state is heronReady with the page flag alone cleared: status, serial number,
    // variant and both groups keep their old values for one poll, even when the probe is already
    // gone.
    Shown sameAsBefore = heronReady;
    sameAsBefore.devicePage = false;
    EXPECT_EQ(shown(), sameAsBefore);
    // The page's link went with it.
    EXPECT_FALSE(device.pipeOpen(sim::Pipe::In));
    EXPECT_FALSE(device.pipeOpen(sim::Pipe::Out));

    window->poll();
    // In the Invalidated row the probe was attached all along, so this poll brings back the same
    // labels with a page again.
    EXPECT_EQ(shown(), GetParam().afterNextPoll);
}

INSTANTIATE_TEST_SUITE_P(
    PollTable, PageOnShow,
    ::testing::Values(
        ChangeCase{"Unplugged", [](sim::VirtualWorld&, sim::VirtualDevice& device, Updater&) { device.unplug(); },
                   nothingAttached},
        ChangeCase{"SecondProbe",
                   [](sim::VirtualWorld& world, sim::VirtualDevice&, Updater&) { attachHeron(world, "SN1001"); },
                   {severalDevices, serialPrefix, variantPrefix, false, false, false}},
        ChangeCase{"ReplacedBySameModel",
                   [](sim::VirtualWorld& world, sim::VirtualDevice& device, Updater&) {
                       // Both steps happen between two polls, so the window sees one Heron before
                       // and one Heron after. Counting probes or comparing models would miss the
                       // swap; the new serial number SN2000 must appear.
                       device.unplug();
                       attachHeron(world, "SN2000");
                   },
                   {ready, serialPrefix + "SN2000", variantPrefix + "Quorvex Heron", true, true, true}},
        ChangeCase{"Invalidated",
                   [](sim::VirtualWorld&, sim::VirtualDevice&, Updater& updater) { updater.invalidatePage(); },
                   heronReady}),
    CaseName());

TEST_F(Polling, SuspendedPollChangesNothingNotEvenPageValidity)
{
    sim::VirtualDevice& device = attachModel(16, "SN1000");
    openWindow();
    QuorvexUpdaterWidget* first = page();
    // Two reasons for the page to go are set up, this invalidation and the unplugging below, and
    // neither may take effect while polling is suspended.
    window->invalidatePage();
    window->pollingEnabled = false;
    device.unplug();
    window->poll();
    EXPECT_EQ(page(), first);
    EXPECT_EQ(shown(), heronReady);

    // The probe is back before polling resumes, so its absence cannot be why the page goes. The
    // invalidation made before the suspension is still waiting to be acted on.
    device.plugIn();
    window->pollingEnabled = true;
    window->poll();
    EXPECT_EQ(page(), nullptr);
}

TEST_F(Polling, UnsupportedModelLeavesLabelsAndGroupsAsTheyWere)
{
    // Configured field by field, as product 4 stands for a model the window does not support.
    sim::ProbeConfig oldGeneration;
    oldGeneration.productId = 4;
    oldGeneration.serial = "04010000";
    oldGeneration.applicationPresent = true;

    openWindow();
    sim::VirtualDevice& unknown = world.attachProbe(oldGeneration);
    window->poll();
    EXPECT_EQ(shown(), (Shown{unsupported, serialPrefix, variantPrefix, false, false, false}));
    // The model is rejected before any link is opened. Zero can be expected outright because no
    // other probe has been attached so far.
    EXPECT_EQ(world.pipeOpenAttempts(), 0u);
    unknown.unplug();

    // The second half starts from filled labels: one poll is enough to show the Heron, as no page
    // is in the way.
    attachModel(16, "SN1000");
    window->poll();
    // The unsupported probe was unplugged above, so the Heron is the only device present and
    // front() is it.
    world.presentDevices().front()->unplug();
    world.attachProbe(oldGeneration);
    // The first poll removes the Heron's page, the second reports the unsupported model, and the
    // third must leave that state unchanged.
    window->poll();
    window->poll();
    window->poll();
    // The labels still read SN1000 and Quorvex Heron and the groups stay enabled, although that
    // probe is gone; the status and the page differ.
    Shown kept = heronReady;
    kept.status = unsupported;
    kept.devicePage = false;
    EXPECT_EQ(shown(), kept);
}

TEST_F(Polling, FailedLoaderReadIsTriedAgainWithAFreshLinkEverySecond)
{
    sim::VirtualDevice& device = attachModel(16, "SN1000");
    device.probe()->faults().inject(sim::Fault::WrongTag, sim::always, loaderTagGetInfo);
    openWindow();
    // A failed read must release its link, otherwise each retry would leave more handles open.
    EXPECT_EQ(world.openHandles(), 0u);
    std::uint64_t opens = world.pipeOpenAttempts();

    window->poll();
    // Asks for more attempts than before without fixing how many, since the point is that the
    // retry opens a link of its own.
    EXPECT_GT(world.pipeOpenAttempts(), opens);
    EXPECT_EQ(world.openHandles(), 0u);
    EXPECT_EQ(page(), nullptr);

    device.probe()->faults().clear();
    // One poll suffices for recovery, because the failure left no page to be removed first.
    window->poll();
    EXPECT_EQ(shown(), heronReady);
}

namespace {

struct DeviceSerialCase {
    const char* name;
    // Holds the raw bytes the device reports, which need not be valid UTF-8.
    std::string serial;
    QString shown; // after the prefix
};

class DeviceSerial : public UpdaterTest, public ::testing::WithParamInterface<DeviceSerialCase> {};

} // namespace

// The serial number comes from the device: markup shows as text, and Linux hands it over as
// UTF-8, while a byte string that is not UTF-8 still shows one character per byte.
TEST_P(DeviceSerial, ShowsAsTheDeviceGaveIt)
{
    attachModel(16, GetParam().serial);
    openWindow();
    EXPECT_EQ(text("serialLabel"), serialPrefix + GetParam().shown);
}

// The single byte FC is not valid UTF-8 and shows as U+00FC, the same character that the Utf8 case
// gets from the two bytes C3 BC. The literals are split before "f" because f is a hex digit and
// would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Polling, DeviceSerial,
    ::testing::Values(DeviceSerialCase{"Markup", "<i>SN&1", QStringLiteral("&lt;i&gt;SN&amp;1")},
                      DeviceSerialCase{"Utf8", "Pr\xc3\xbc" "f\xe2\x82\xac", QString::fromUtf8("Pr\u00fcf\u20ac")},
                      DeviceSerialCase{"NotUtf8", "Pr\xfc" "f", QString::fromUtf8("Pr\u00fcf")}),
    [](const ::testing::TestParamInfo<DeviceSerialCase>& tested) { return std::string(tested.param.name); });

namespace {

struct UnsoundImageCase {
    const char* name;
    std::vector<std::uint8_t> image;
};

class UnsoundCarriedImage : public UpdaterTest, public ::testing::WithParamInterface<UnsoundImageCase> {};

// Copies the first length bytes of the carried Heron image. length must not exceed the image's own
// length, as nothing here checks it.
std::vector<std::uint8_t> heronBytes(std::size_t length)
{
    const FirmwareCatalogueEntry& heron = rowFor(16);
    return {heron.image, heron.image + length};
}

} // namespace

TEST_P(UnsoundCarriedImage, ShowsInvalidImageNoNotesAndDisablesInstall)
{
    // A copy of the catalogue row, so that the shared catalogue keeps its genuine image while this
    // test points the copy at unsound bytes.
    FirmwareCatalogueEntry row = rowFor(16);
    std::vector<std::uint8_t> image = GetParam().image;
    row.image = image.data();
    row.imageLength = static_cast<std::uint32_t>(image.size());
    // Answers with the altered row for whatever device is asked about. It has to be in place
    // before the window opens, as the page is made then.
    ScopedModelLookup lookup([&row](const DeviceRecord&) { return &row; });

    attachModel(16, "SN1000");
    openWindow();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(text("imageLabel"), QStringLiteral("<b>Version: </b><i>Invalid Firmware Image</i>"));
    EXPECT_TRUE(notesView()->toPlainText().isEmpty());
    EXPECT_FALSE(installButton()->isEnabled());
    // The installed version comes from the probe, so an unsound carried image must not affect it.
    EXPECT_EQ(text("installedLabel"), QStringLiteral("<b>Version: </b>2.12 - Build: 2011100404.16304"));
}

INSTANTIATE_TEST_SUITE_P(Images, UnsoundCarriedImage,
                         ::testing::Values(UnsoundImageCase{"ShorterThanHeader", heronBytes(63)},
                                           UnsoundImageCase{"WrongMagic",
                                                            [] {
                                                                std::vector<std::uint8_t> image = heronBytes(4096);
                                                                // Only this byte differs from the genuine first
                                                                // 4096, so the rejection can be put down to it. The
                                                                // case relies on the genuine byte having another
                                                                // value.
                                                                image[3] = 0xCB;
                                                                return image;
                                                            }()}),
                         CaseName());

TEST_F(Polling, ReleaseNotesWithCarriageReturnsShowOneBreakPerLine)
{
    attachModel(5, "P0000501");
    openWindow();
    ASSERT_NE(page(), nullptr);
    const FirmwareCatalogueEntry& plover = rowFor(5);
    QString notes = QString::fromLatin1(plover.releaseNotes, static_cast<qsizetype>(plover.releaseNotesLength));
    // Without this the test would prove nothing once the notes had no carriage returns, as the
    // replacement below would change nothing.
    ASSERT_TRUE(notes.contains(QStringLiteral("\r\n")));
    // Each pair must count as one break; taking the two characters separately would put an empty
    // line after every line of the notes.
    EXPECT_EQ(notesView()->toPlainText(), notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}
