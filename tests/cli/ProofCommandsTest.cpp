// verify, check, install's skip of a current image, and --dry-run, against virtual probes on
// virtual time.

#include "cli/Commands.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include "tests/support/CaseName.h"
#include "tests/support/VirtualCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace cli;

namespace {

// Indexes into firmwareCatalogue(); they must follow its order, or probes get another model's
// image.
constexpr std::size_t ploverRow = 3;
constexpr std::size_t heronRow = 2;

enum class Holds { Carried, Older, DamagedBody, Nothing };

// A probe of the model with the carried image, an older one, the carried one with a byte of its
// body changed (its header intact), or none.
sim::ProbeConfig probeHolding(std::uint16_t productId, const std::string& serial, Holds holds)
{
    // Without an installed image there is nothing to damage, so the two changes below apply only
    // to values other than Nothing.
    sim::ProbeConfig config = sim::modelProbe(productId, serial, holds != Holds::Nothing);
    // Product 5 takes the Plover's row and any other number the Heron's; a test for a third model
    // needs its own row here.
    const FirmwareCatalogueEntry& row = productId == 5 ? firmwareCatalogue()[ploverRow] : firmwareCatalogue()[heronRow];
    if (holds == Holds::Older)
        config.installedImage = sim::olderImage(row);
    // XOR with a value other than zero changes the byte whatever it was, so the checksum has
    // something to find. The middle of the image lies clear of the header, and at() throws if the
    // image is shorter than its row says.
    if (holds == Holds::DamagedBody)
        config.installedImage.at(row.imageLength / 2) ^= 0x5A;
    return config;
}

class ProofCommands : public testsupport::VirtualCommands {
protected:
    // Looks among the devices present now, passing over those that have no probe. A missing serial
    // throws, which fails the test at once instead of handing back a reference to nothing.
    sim::VirtualProbe& probeNamed(const std::string& serial)
    {
        for (sim::VirtualDevice* device : world.presentDevices())
            if (device->probe() && device->probe()->config().serial == serial)
                return *device->probe();
        throw std::runtime_error("no probe " + serial);
    }

    // True as soon as the probe has recorded one erase or write request, even if the command
    // failed afterwards.
    static bool touched(const sim::VirtualProbe& probe)
    {
        const std::vector<std::uint8_t> tags = probe.requestTags();
        return std::ranges::count(tags, loaderTagEraseMemory) + std::ranges::count(tags, loaderTagWriteMemory) > 0;
    }

    // Compares the full image at its load address, not the version, so a damaged body counts as
    // not holding it.
    bool holdsCarried(const std::string& serial, std::size_t row)
    {
        const FirmwareCatalogueEntry& entry = firmwareCatalogue()[row];
        return probeNamed(serial).holdsImage(entry.loadAddress, {entry.image, entry.imageLength});
    }

};

struct VerifyCase {
    const char* name;
    Holds holds;
    int status;
    std::string said; // the start of what it says on stdout
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Verify : public ProofCommands, public ::testing::WithParamInterface<VerifyCase> {};

} // namespace

TEST_P(Verify, ComparesTheLoadersChecksumWithTheCarriedImagesAndWritesNothing)
{
    const VerifyCase& c = GetParam();
    world.attachProbe(probeHolding(5, "P1", c.holds));
    EXPECT_EQ(run({"verify"}), c.status) << err.str();
    // rfind from position 0 matches only at the start, which leaves the checksum's digits after
    // "0x" open.
    EXPECT_EQ(out.str().rfind(c.said, 0), 0u) << out.str();
    const sim::VirtualProbe& probe = probeNamed("P1");
    EXPECT_FALSE(touched(probe));
    // Exactly one checksum request: the comparison rests on the loader's own answer, without a
    // second try.
    EXPECT_EQ(std::ranges::count(probe.requestTags(), loaderTagCheckMemory), 1);
    EXPECT_FALSE(probe.connected()) << "left connected";
}

// Older firmware, a damaged body and no firmware at all share one exit status; a script learns
// that the image differs, not why.
INSTANTIATE_TEST_SUITE_P(
    Images, Verify,
    ::testing::Values(
        VerifyCase{"Carried", Holds::Carried, exitSuccess,
                   "Quorvex Plover P1 holds the carried firmware 1.1 - Built: 14 June 2006 16:56:46 (checksum 0x"},
        VerifyCase{"Older", Holds::Older, exitImageDiffers,
                   "Quorvex Plover P1 differs from the carried firmware 1.1 - Built: 14 June 2006 16:56:46: checksum 0x"},
        VerifyCase{"DamagedBody", Holds::DamagedBody, exitImageDiffers, "Quorvex Plover P1 differs from the carried"},
        VerifyCase{"Nothing", Holds::Nothing, exitImageDiffers, "Quorvex Plover P1 differs from the carried"}),
    [](const auto& tested) { return std::string(tested.param.name); });

namespace {

struct BadInputCase {
    std::vector<std::string> arguments;
    int status;
};

// GoogleTest finds this by argument lookup and prints the command line when a case fails.
void PrintTo(const BadInputCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

class VerifyAndCheckLikeInstall : public ProofCommands, public ::testing::WithParamInterface<BadInputCase> {};

} // namespace

// Never a false "holds" or "at least": the statuses install has for the same trouble.
TEST_P(VerifyAndCheckLikeInstall, NeverClaimAMatch)
{
    // A match is claimed with "holds" by verify and with "at least" by check, so neither word may
    // appear on stdout, while stderr must give some reason.
    EXPECT_EQ(run(GetParam().arguments), GetParam().status);
    EXPECT_EQ(out.str().find("holds"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("at least"), std::string::npos) << out.str();
    EXPECT_NE(err.str(), "");
}

// Two probes without a choice, an unsupported one and one in use have statuses of their own.
// Trouble after the connect begins gives exitInstallFailed, although verify installs nothing.
INSTANTIATE_TEST_SUITE_P(
    BadInput, VerifyAndCheckLikeInstall,
    ::testing::Values(BadInputCase{{"verify"}, exitNoProbe}, BadInputCase{{"check"}, exitNoProbe},
                      BadInputCase{{"verify", "--virtual", "heron", "--virtual", "heron"}, exitSeveralProbes},
                      BadInputCase{{"check", "--virtual", "heron", "--virtual", "heron"}, exitSeveralProbes},
                      BadInputCase{{"verify", "--virtual", "wren:04010009"}, exitUnsupported},
                      BadInputCase{{"check", "--virtual", "wren:04010009"}, exitUnsupported},
                      BadInputCase{{"verify", "--virtual", "plover", "--fault", "in-use"}, exitProbeUnreadable},
                      BadInputCase{{"check", "--virtual", "plover", "--fault", "in-use"}, exitProbeUnreadable},
                      // Gone after the info and the connect: the checksum is never answered.
                      BadInputCase{{"verify", "--virtual", "plover", "--fault", "unplug:2"}, exitInstallFailed},
                      BadInputCase{{"verify", "--virtual", "tallis", "--fault", "no-reply:verify"}, exitInstallFailed},
                      BadInputCase{{"verify", "--virtual", "heron", "--fault", "busy"}, exitInstallFailed}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.arguments); });

TEST_F(ProofCommands, VerifyAllTellsEachProbeAndAsJson)
{
    world.attachProbe(probeHolding(5, "P1", Holds::Carried));
    world.attachProbe(probeHolding(16, "H1", Holds::DamagedBody));
    // One probe matches, one differs and one is unsupported; the differing one decides the status,
    // and the others are still reported.
    EXPECT_EQ(run({"verify", "--all", "--virtual", "wren:04010009"}), exitImageDiffers) << err.str();
    EXPECT_NE(out.str().find("Quorvex Plover P1 holds the carried firmware"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Quorvex Heron H1 differs from the carried firmware"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("04010009  not supported  The attached Quorvex is not supported"), std::string::npos)
        << out.str();
    out.str("");
    // No --virtual this time: the unsupported probe of the first run is still in the world, and
    // naming it again would attach another.
    EXPECT_EQ(run({"verify", "--all", "--json"}), exitImageDiffers);
    const std::string json = out.str();
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("\"serialNumber\": \"P1\", \"model\": \"Quorvex Plover\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"matches\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"differs\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"not supported\""), std::string::npos) << json;
}

TEST_F(ProofCommands, InstallSkipsAProbeThatHoldsTheCarriedImageUnlessForced)
{
    world.attachProbe(probeHolding(5, "P1", Holds::Carried));
    // With --yes there is no question to answer, so the skip comes from the image found and not
    // from a missing confirmation.
    EXPECT_EQ(run({"install", "--yes"}), exitSuccess) << err.str();
    EXPECT_EQ(out.str(), "Quorvex Plover P1 holds the carried firmware 1.1 - Built: 14 June 2006 16:56:46 already: "
                         "nothing installed (--force installs anyway).\n");
    EXPECT_FALSE(touched(probeNamed("P1")));
    EXPECT_FALSE(probeNamed("P1").connected());

    out.str("");
    // The same probe with the same image: --force alone makes the difference, and the erase or
    // write requests prove that it was really written.
    EXPECT_EQ(run({"install", "--yes", "--force"}), exitSuccess) << err.str();
    EXPECT_TRUE(touched(probeNamed("P1")));
    EXPECT_NE(out.str().find("Installed 1.1"), std::string::npos);
}

// The header is the carried one and so is what info shows; only the loader's checksum tells.
TEST_F(ProofCommands, AProbeWithADamagedBodyLooksFineToInfoDiffersToVerifyAndIsInstalled)
{
    world.attachProbe(probeHolding(16, "H1", Holds::DamagedBody));
    EXPECT_EQ(run({"info"}), exitSuccess);
    EXPECT_NE(out.str().find("Installed firmware: 2.14 - Build: 2012100404.16304\n"), std::string::npos) << out.str();
    EXPECT_EQ(run({"verify"}), exitImageDiffers);
    // No --force is given: the checksum that differs is enough for install to go ahead, though the
    // version is the carried one.
    EXPECT_EQ(run({"install", "--yes"}), exitSuccess) << err.str();
    // Reads the probe's memory directly, so the repair is proved apart from what the second verify
    // says.
    EXPECT_TRUE(holdsCarried("H1", heronRow));
    // Emptied so that the text looked for below can come only from the verify after the install.
    out.str("");
    EXPECT_EQ(run({"verify"}), exitSuccess);
    EXPECT_NE(out.str().find("holds the carried firmware"), std::string::npos);
}

TEST_F(ProofCommands, InstallAllCountsASkippedProbeAsDoneForTheStatus)
{
    world.attachProbe(probeHolding(5, "P1", Holds::Carried));
    world.attachProbe(probeHolding(16, "H1", Holds::DamagedBody));
    // A skipped probe does not spoil the exit status, but the summary keeps it apart: the Plover
    // counts as skipped, the Heron as done.
    EXPECT_EQ(run({"install", "--all", "--yes"}), exitSuccess) << out.str() << err.str();
    EXPECT_NE(out.str().find("P1  Quorvex Plover  1.1 - Built: 14 June 2006 16:56:46  skipped, already current"),
              std::string::npos)
        << out.str();
    EXPECT_FALSE(touched(probeNamed("P1")));
    EXPECT_TRUE(holdsCarried("H1", heronRow));
    EXPECT_NE(out.str().find("2 probes: 1 done, 0 failed, 1 skipped"), std::string::npos) << out.str();
}

namespace {

struct DryRunCase {
    std::vector<std::string> arguments;
    std::vector<std::string> lines; // after the first
};

void PrintTo(const DryRunCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

class DryRun : public ProofCommands, public ::testing::WithParamInterface<DryRunCase> {};

} // namespace

// Both probes are attached in every case, even when --serial picks one, so the other is checked
// for stray requests too.
TEST_P(DryRun, SaysWhatWouldBeDoneAndNeverConnects)
{
    world.attachProbe(probeHolding(5, "P1", Holds::Carried));
    world.attachProbe(probeHolding(16, "H1", Holds::Older));
    std::string expected = "Dry run: nothing is connected to, erased or written.\n";
    for (const std::string& line : GetParam().lines)
        expected += line + "\n";
    EXPECT_EQ(run(GetParam().arguments), exitSuccess) << err.str();
    // The whole output is compared, so a question or an extra line would fail. Probes are listed
    // in the order they were attached, those from --virtual last.
    EXPECT_EQ(out.str(), expected);
    for (const char* serial : {"P1", "H1"}) {
        const std::vector<std::uint8_t> tags = probeNamed(serial).requestTags();
        // Get-info is the one request allowed. A probe that was asked nothing passes as well,
        // since all_of holds for an empty list.
        EXPECT_TRUE(std::ranges::all_of(tags, [](std::uint8_t tag) { return tag == loaderTagGetInfo; })) << serial;
    }
}

// As no checksum is asked for, "would skip" rests on what the info tells: equal versions skip, and
// --force turns the same line into "would install". An unsupported probe gets its own line and
// leaves the exit status at success.
INSTANTIATE_TEST_SUITE_P(
    Commands, DryRun,
    ::testing::Values(
        DryRunCase{{"install", "--dry-run", "--yes", "--serial", "H1"},
                   {"H1  Quorvex Heron  2.12 - Build: 2011100404.16304 -> 2.14 - Build: 2012100404.16304  would install"}},
        DryRunCase{{"install", "--dry-run", "--serial", "P1"},
                   {"P1  Quorvex Plover  1.1 - Built: 14 June 2006 16:56:46 -> 1.1 - Built: 14 June 2006 16:56:46  would skip"}},
        DryRunCase{{"install", "--dry-run", "--force", "--serial", "P1"},
                   {"P1  Quorvex Plover  1.1 - Built: 14 June 2006 16:56:46 -> 1.1 - Built: 14 June 2006 16:56:46  would install"}},
        DryRunCase{{"install", "--all", "--dry-run"},
                   {"P1  Quorvex Plover  1.1 - Built: 14 June 2006 16:56:46 -> 1.1 - Built: 14 June 2006 16:56:46  would skip",
                    "H1  Quorvex Heron  2.12 - Build: 2011100404.16304 -> 2.14 - Build: 2012100404.16304  would install"}},
        DryRunCase{{"watch", "--dry-run", "--virtual", "wren:04010009"},
                   {"P1  Quorvex Plover  1.1 - Built: 14 June 2006 16:56:46 -> 1.1 - Built: 14 June 2006 16:56:46  would skip",
                    "H1  Quorvex Heron  2.12 - Build: 2011100404.16304 -> 2.14 - Build: 2012100404.16304  would install",
                    "04010009  not supported  nothing to do: The attached Quorvex is not supported by Quorvex Update."}}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.arguments); });

TEST_F(ProofCommands, CheckNamesAProbeWithoutSerialNumberAsSuch)
{
    world.attachProbe(probeHolding(16, "", Holds::Older));
    EXPECT_EQ(run({"check"}), exitTooOld) << err.str();
    EXPECT_EQ(out.str(), "Quorvex Heron (no serial number) runs 2.12 - Build: 2011100404.16304: older than 2.14.\n");
}

namespace {

struct CheckCase {
    Holds holds;
    std::vector<std::string> options;
    int status;
    std::string said;
};

// Prints the number of the enum value, 0 for Carried up to 3 for Nothing, then the options.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << static_cast<int>(c.holds);
    for (const std::string& option : c.options)
        *out << ' ' << option;
}

class Check : public ProofCommands, public ::testing::WithParamInterface<CheckCase> {};

} // namespace

TEST_P(Check, ExitsZeroOnlyWhenTheInstalledVersionIsAtLeastTheOneAskedFor)
{
    world.attachProbe(probeHolding(16, "H1", GetParam().holds));
    std::vector<std::string> arguments{"check"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    EXPECT_EQ(run(arguments), GetParam().status) << err.str();
    EXPECT_EQ(out.str(), GetParam().said);
    // Compares the full list, so a connect, a checksum or even a second info request would fail.
    EXPECT_EQ(probeNamed("H1").requestTags(), std::vector<std::uint8_t>{loaderTagGetInfo}) << "check only reads";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, Check,
    ::testing::Values(
        CheckCase{Holds::Older, {}, exitTooOld, "Quorvex Heron H1 runs 2.12 - Build: 2011100404.16304: older than 2.14.\n"},
        CheckCase{Holds::Carried, {}, exitSuccess, "Quorvex Heron H1 runs 2.14 - Build: 2012100404.16304: at least 2.14.\n"},
        CheckCase{Holds::Older, {"--min-version", "2.12"}, exitSuccess,
                  "Quorvex Heron H1 runs 2.12 - Build: 2011100404.16304: at least 2.12.\n"},
        CheckCase{Holds::Older, {"--min-version=2.9"}, exitSuccess,
                  "Quorvex Heron H1 runs 2.12 - Build: 2011100404.16304: at least 2.9.\n"},
        CheckCase{Holds::Carried, {"--min-version", "3.0"}, exitTooOld,
                  "Quorvex Heron H1 runs 2.14 - Build: 2012100404.16304: older than 3.0.\n"},
        CheckCase{Holds::Carried, {"--min-version", "2.10"}, exitSuccess,
                  "Quorvex Heron H1 runs 2.14 - Build: 2012100404.16304: at least 2.10.\n"},
        CheckCase{Holds::Nothing, {"--min-version", "0.0"}, exitTooOld,
                  "Quorvex Heron H1 has no firmware installed; 0.0 or later is wanted.\n"},
        CheckCase{Holds::Older, {"--json"}, exitTooOld,
                  "{\"model\": \"Quorvex Heron\", \"serialNumber\": \"H1\", \"installed\": \"2.12\", \"installedText\": "
                  "\"2.12 - Build: 2011100404.16304\", \"minimum\": \"2.14\", \"recentEnough\": false}\n"},
        CheckCase{Holds::Nothing, {"--json"}, exitTooOld,
                  "{\"model\": \"Quorvex Heron\", \"serialNumber\": \"H1\", \"installed\": null, \"installedText\": null, "
                  "\"minimum\": \"2.14\", \"recentEnough\": false}\n"}),
    [](const auto& tested) {
        std::string name = tested.param.holds == Holds::Older ? "Older" : tested.param.holds == Holds::Carried ? "Carried" : "Nothing";
        for (const std::string& option : tested.param.options)
            name += " " + option;
        return testsupport::caseNameOf(name);
    });
