/*
 * Checks how the one probe to work on is chosen and what a session over it reports and does, all
 * against a simulated world. Probes attached to `world` come back as records from
 * attachedProbes(); a record leads through catalogueEntryFor() to its catalogue row, and record
 * and row together open a ProbeSession. Faults injected into the virtual probe make a chosen
 * request fail, so the error paths run through the same session code as the good ones. The rules
 * for a missing firmware and for an unsound carried image are tested on plain values, with no
 * probe attached.
 */
#include "update/ProbeSession.h"

#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "tests/link/WorldFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LoaderCase {
    const char* name;
    std::uint32_t imagePresent;
    std::uint32_t magic;
    bool missing;
};

// Instantiated below with one LoaderCase per report; the case's name becomes the test's name, so a
// failure tells which combination broke.
class FirmwareMissing : public ::testing::TestWithParam<LoaderCase> {};

} // namespace

TEST_P(FirmwareMissing, OnlyAPresentImageWithTheMagicCountsAsInstalled)
{
    LoaderInfo info;
    info.imagePresent = GetParam().imagePresent;
    info.installedHeader.magic = GetParam().magic;
    EXPECT_EQ(firmwareMissing(info), GetParam().missing);
}

// Presence must be exactly 1: the value 2 with a good magic still counts as missing, so a mere
// non-zero test would fail here. `imageMagic ^ 1u` differs from the magic in a single bit, which
// shows that the whole value is compared.
INSTANTIATE_TEST_SUITE_P(Reports, FirmwareMissing,
                         ::testing::Values(LoaderCase{"Installed", 1, imageMagic, false},
                                           LoaderCase{"NotPresent", 0, imageMagic, true},
                                           LoaderCase{"PresentNotOne", 2, imageMagic, true},
                                           LoaderCase{"WrongMagic", 1, imageMagic ^ 1u, true},
                                           LoaderCase{"Blank", 0, 0, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

namespace {

using Session = worldtest::WorldFixture;

} // namespace

TEST_F(Session, ChoosesTheOneSupportedProbeAndNamesEveryOtherSituation)
{
    EXPECT_EQ(chooseProbe(attachedProbes()).situation, ProbeSituation::NoProbe);
    EXPECT_STREQ(statusPhrase(ProbeSituation::NoProbe),
                 "No devices connected, attach the Quorvex you wish to configure.");

    // Product 4 leads to no catalogue row, yet the choice still carries the device record, so a
    // caller can name the probe it turns down.
    sim::VirtualDevice& older = world.attachProbe({.productId = 4, .serial = "04010009"});
    ProbeChoice unsupported = chooseProbe(attachedProbes());
    EXPECT_EQ(unsupported.situation, ProbeSituation::Unsupported);
    EXPECT_EQ(unsupported.device.serialNumber, "04010009");
    EXPECT_EQ(unsupported.entry, nullptr);
    EXPECT_STREQ(statusPhrase(ProbeSituation::Unsupported), "The attached Quorvex is not supported by Quorvex Update.");

    // The older probe is still attached, so there are two. Being the only supported one does not
    // get the new probe chosen: the number attached decides first.
    world.attachProbe(sim::modelProbe(16, "H0001601", true));
    EXPECT_EQ(chooseProbe(attachedProbes()).situation, ProbeSituation::SeveralProbes);
    EXPECT_STREQ(statusPhrase(ProbeSituation::SeveralProbes), "Multiple devices connected, attach only one Quorvex.");

    older.unplug();
    ProbeChoice ready = chooseProbe(attachedProbes());
    EXPECT_EQ(ready.situation, ProbeSituation::Ready);
    EXPECT_EQ(ready.device.serialNumber, "H0001601");
    // Compares pointers, not contents: the choice must point at the very row that
    // catalogueEntryFor() returns.
    EXPECT_EQ(ready.entry, catalogueEntryFor(ready.device));
    EXPECT_STREQ(statusPhrase(ProbeSituation::Ready), "Device ready.");
}

TEST_F(Session, ReadsTheInstalledVersionOrSaysNoneIsInstalled)
{
    const FirmwareCatalogueEntry& heron = *catalogueEntryFor({.productId = 16});
    sim::ProbeConfig installed = sim::modelProbe(16, "H0001601", true);
    // An older image keeps the installed version different from the carried one. With equal
    // versions, a session that wrongly reported the carried version would pass unnoticed.
    installed.installedImage = sim::olderImage(heron);
    sim::VirtualDevice& device = world.attachProbe(installed);
    {
        // The inner scope ends this session before its probe is unplugged and the next one
        // attached.
        ProbeSession session(attachedProbes().front(), heron);
        EXPECT_TRUE(session.hasLink());
        EXPECT_FALSE(session.firmwareMissing());
        EXPECT_EQ(session.installedVersion(), versionDescription(decodeImageHeader(installed.installedImage.data())));
        EXPECT_NE(session.installedVersion(), carriedVersion(heron));
    }
    device.unplug();

    world.attachProbe(sim::modelProbe(16, "H0001602", false));
    ProbeSession erased(attachedProbes().front(), heron);
    EXPECT_TRUE(erased.firmwareMissing());
    EXPECT_EQ(erased.installedVersion(), "Not Installed");
}

TEST_F(Session, AProbeThatDoesNotAnswerLeavesNoLinkOpen)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "H0001601", true));
    device.probe()->faults().inject(sim::Fault::NoReply, 1, loaderTagGetInfo);
    // Listed outside the expectation, so an exception from the listing cannot pass for one from
    // the session.
    const DeviceRecord record = attachedProbes().front();
    EXPECT_THROW(ProbeSession(record, *catalogueEntryFor(record)), HException);
}

TEST_F(Session, InstallsTheCarriedImageAndDropsTheLinkWhenAnInstallationFails)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(3, "T0000301", false));
    const DeviceRecord record = attachedProbes().front();
    const FirmwareCatalogueEntry& tallis = *catalogueEntryFor(record);
    ProbeSession session(record, tallis);

    // The fault is armed for one erase request only: the first install() hits it and throws, and
    // the second one below gets past its erase.
    device.probe()->faults().inject(sim::Fault::StatusZero, 1, loaderTagEraseMemory);
    EXPECT_THROW(session.install(nullptr), HException);
    EXPECT_FALSE(session.hasLink());
    // The session object is still alive here, so the handle must have been closed by the failure
    // itself and not by the destructor.
    EXPECT_EQ(world.openHandles(), 0u);

    // The next installation opens a link of its own.
    session.install(nullptr);
    EXPECT_TRUE(device.probe()->holdsImage(tallis.loadAddress, {tallis.image, tallis.imageLength}));
}

TEST(CarriedVersion, AnUnsoundImageHasNoVersion)
{
    // A copy of the row, so shortening it leaves the catalogue as it is for other tests.
    FirmwareCatalogueEntry row = *catalogueEntryFor({.productId = 16});
    EXPECT_TRUE(carriedImageSound(row));
    EXPECT_EQ(carriedVersion(row), versionDescription(decodeImageHeader(row.image)));
    // Only the length changes. The header bytes are the ones that gave a version just above, so
    // the length alone makes the image unsound, and the version becomes a fixed text instead of an
    // exception.
    row.imageLength = 63;
    EXPECT_FALSE(carriedImageSound(row));
    EXPECT_EQ(carriedVersion(row), "Invalid Firmware Image");
}
