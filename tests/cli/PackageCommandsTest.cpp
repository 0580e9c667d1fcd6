// Firmware packages from the command line, against virtual probes on virtual time: installed into
// every model, and every bad package refused with its status and one line, nothing erased.
#include "cli/Commands.h"
#include "cli/CommandLine.h"
#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualProbe.h"
#include "sim/VirtualWorld.h"
#include "tests/support/TestPackages.h"
#include "update/FirmwarePackages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace cli;
using testsupport::PackageSpec;
using testsupport::testImage;
using testsupport::testPackage;
using testsupport::testPackageBytes;
using testsupport::writeTempFile;

namespace {

class PackageCommands : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(world.openHandles(), 0u) << "a command left a handle open"; }

    int run(const std::vector<std::string>& arguments)
    {
        out.str("");
        err.str("");
        ParsedArguments parsed = parseArguments(arguments);
        EXPECT_EQ(parsed.error, "");
        std::istringstream in;
        Console console{out, err, in, false};
        return runCommand(parsed.options, console);
    }

    sim::VirtualProbe& attach(const std::string& model, std::vector<std::uint8_t> installed = {})
    {
        const ProbeModel* found = nullptr;
        for (const ProbeModel& candidate : probeModels)
            if (candidate.key == model)
                found = &candidate;
        const std::string serial = found->productId == 4 ? "04020017" : "S" + model;
        sim::ProbeConfig config = sim::modelProbe(found->productId, serial, true);
        if (!installed.empty())
            config.installedImage = std::move(installed);
        return *world.attachProbe(config).probe();
    }

    static bool erased(const sim::VirtualProbe& probe)
    {
        const std::vector<std::uint8_t> tags = probe.requestTags();
        return std::find(tags.begin(), tags.end(), loaderTagEraseMemory) != tags.end();
    }

    sim::VirtualWorld world{sim::interfacePaths()};
    platform::ScopedServices services{world.services()};
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(PackageCommands, InstallsASignedPackageIntoEveryModel)
{
    for (const ProbeModel& model : probeModels) {
        SCOPED_TRACE(std::string(model.key));
        const std::vector<std::uint8_t> image = testImage(3000, 7, 1);
        const std::string path = writeTempFile(std::string(model.key) + ".qvpkg",
                                               testPackageBytes({.model = std::string(model.key), .image = image}));
        sim::VirtualProbe& probe = attach(std::string(model.key));
        EXPECT_EQ(run({"install", "--yes", "--package", path}), exitSuccess) << err.str();
        EXPECT_NE(out.str().find("Installed 7.1 - Build: test.\n"), std::string::npos) << out.str();
        const std::uint32_t loadAddress = FirmwareCatalogue[model.catalogueRow].loadAddress;
        EXPECT_TRUE(probe.holdsImage(loadAddress, image));
        // Once there, the same package is "already installed" as the carried image would be.
        EXPECT_EQ(run({"install", "--yes", "--package", path}), exitSuccess);
        EXPECT_NE(out.str().find("already"), std::string::npos) << out.str();
        for (sim::VirtualDevice* device : world.presentDevices())
            device->unplug();
    }
}

struct CorpusCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> make;
    int status;
    std::vector<std::string> extra = {};
};

// The refusals a probe does not need to tell, and those it does (model, version).
std::vector<CorpusCase> corpus()
{
    auto floorless = [](PackageSpec spec) { return [spec] { return testPackageBytes(spec); }; };
    std::vector<CorpusCase> cases = {
        {"Unsigned", floorless({.sign = false}), exitPackageUnsigned},
        {"UnknownKey", floorless({.key = "test-unknown"}), exitPackageUnknownKey},
        {"RevokedKey", floorless({.key = "test-revoked"}), exitPackageRevokedKey},
        {"AnotherModel", floorless({.model = "plover"}), exitPackageOtherModel},
        {"AnotherModelDryRun", floorless({.model = "plover"}), exitPackageOtherModel, {"--dry-run"}},
        {"OlderThanInstalled", floorless({.image = testImage(500, 2, 0)}), exitOlderFirmware},
        {"OlderThanInstalledDryRun", floorless({.image = testImage(500, 2, 0)}), exitOlderFirmware, {"--dry-run"}},
        {"BelowTheSecurityFloor", floorless({.securityVersion = 0}), exitPackageBelowFloor},
        {"ForANewerProgram", floorless({.minProgram = "1.0.0"}), exitPackageNewerProgram},
        {"VersionNotTheImageHeaders", floorless({.version = "2.99 - Build: 2012100404.16304"}), exitPackageImageMismatch},
        {"TooLargeForTheMemory", floorless({.image = testImage(0x80000 - 0x2000, 3, 0)}), exitPackageTooLarge},
        {"CompressionBomb",
         [] {
             // A gzip of a gigabyte of zeros would be this small; it is refused unread.
             std::vector<std::uint8_t> bytes = {0x1F, 0x8B, 0x08, 0x00};
             bytes.resize(1024 * 1024, 0);
             return bytes;
         },
         exitPackageUnreadable},
        {"UnknownManifestKey",
         [] {
             FirmwarePackage package = testPackage();
             const std::string text = manifestText(package.manifest) + "compression=gzip\n";
             package.manifestBytes.assign(text.begin(), text.end());
             return writePackage(package, 0);
         },
         exitPackageUnreadable},
    };
    // Cut at each member boundary, and one byte either side.
    const std::vector<std::uint8_t> sound = testPackageBytes({.image = testImage(700, 7, 2)});
    for (std::size_t at = 0; at < sound.size(); at += 512)
        for (std::size_t cut : {at, at + 1})
            if (cut < sound.size() - 1024)
                cases.push_back({"CutAt" + std::to_string(cut),
                                 [sound, cut] { return std::vector<std::uint8_t>(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)); },
                                 exitPackageUnreadable});
    return cases;
}

TEST_F(PackageCommands, RefusesTheCorpusWithAStatusEachAndErasesNothing)
{
    // Every model's floor is 1, so a package of security version 0 is below it.
    ScopedPackagePolicy policy({"0.1.0", [](const ProbeModel&) { return 1u; }});
    sim::VirtualProbe& probe = attach("tallis");
    for (const CorpusCase& c : corpus()) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTempFile("corpus.qvpkg", c.make());
        for (const std::vector<std::string>& command : {std::vector<std::string>{"install", "--yes"},
                                                         std::vector<std::string>{"install", "--all", "--yes"},
                                                         std::vector<std::string>{"watch", "--once"}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), {"--package", path});
            arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
            const int status = run(arguments);
            if (command[1] == "--yes" || status != exitSuccess) {
                EXPECT_EQ(status, c.status) << command[0] << ' ' << command[1] << '\n' << err.str() << out.str();
                // One line that says why: the error, or a station's or a dry run's line for the probe.
                const std::string said = err.str();
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), said.empty() ? 0 : 1) << said;
                EXPECT_TRUE(!said.empty() || command[0] == "watch" || !c.extra.empty()) << out.str();
            } else {
                // install --all and watch leave a probe of another model or with newer firmware
                // alone, saying so.
                EXPECT_NE(out.str().find("skip"), std::string::npos) << out.str();
            }
            EXPECT_FALSE(erased(probe)) << command[0] << ' ' << command[1];
        }
    }
}

// Every byte flipped is the rules' test; here, through the whole command, a byte in every stretch
// of 29 (a prime, so the flips fall at every offset within the 512-byte blocks).
TEST_F(PackageCommands, FlippedBytesAreRefusedBeforeTheProbe)
{
    const std::vector<std::uint8_t> sound = testPackageBytes({.image = testImage(100, 7, 3),
                                                             .notes = std::vector<std::uint8_t>{'x', '\n'}});
    sim::VirtualProbe& probe = attach("tallis");
    for (std::size_t i = 0; i < sound.size(); i += 29) {
        std::vector<std::uint8_t> flipped = sound;
        flipped[i] ^= 0x80;
        const std::string path = writeTempFile("flipped.qvpkg", flipped);
        const int status = run({"install", "--yes", "--package", path});
        ASSERT_GE(status, exitPackageUnreadable) << "byte " << i << ": " << err.str();
        ASSERT_LE(status, exitPackageNewerProgram) << "byte " << i << ": " << err.str();
    }
    EXPECT_FALSE(erased(probe));
}

TEST_F(PackageCommands, OlderFirmwareOnlyWithAllowOlder)
{
    // A probe a later release updated, met by this one: its carried image is older.
    const std::vector<std::uint8_t> newer = testImage(800, 9, 0);
    sim::VirtualProbe& probe = attach("tallis", newer);
    EXPECT_EQ(run({"install", "--yes"}), exitOlderFirmware);
    EXPECT_NE(err.str().find("holds 9.0 - Build: test, newer than 2.14 - Build: 2012100404.16304: nothing installed "
                             "(--allow-older installs it)."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(run({"install", "--all", "--yes"}), exitSuccess);
    EXPECT_NE(out.str().find("skipped, holds newer firmware"), std::string::npos) << out.str();
    EXPECT_EQ(run({"watch", "--once"}), exitSuccess);
    EXPECT_NE(out.str().find("skipped, holds newer firmware"), std::string::npos) << out.str();
    EXPECT_FALSE(erased(probe));

    EXPECT_EQ(run({"install", "--yes", "--allow-older"}), exitSuccess) << err.str();
    const FirmwareCatalogueEntry& tallis = FirmwareCatalogue[probeModels[0].catalogueRow];
    EXPECT_TRUE(probe.holdsImage(tallis.loadAddress, {tallis.image, tallis.imageLength}));
}

TEST_F(PackageCommands, VerifyAndCheckCompareWithThePackage)
{
    const std::string path = writeTempFile("verify.qvpkg", testPackageBytes({.image = testImage(1200, 7, 4)}));
    attach("tallis");
    EXPECT_EQ(run({"check", "--package", path}), exitTooOld) << out.str() << err.str();
    EXPECT_EQ(run({"verify", "--package", path}), exitImageDiffers) << out.str() << err.str();
    ASSERT_EQ(run({"install", "--yes", "--package", path}), exitSuccess) << err.str();
    EXPECT_EQ(run({"check", "--package", path}), exitSuccess) << out.str() << err.str();
    EXPECT_EQ(run({"verify", "--package", path}), exitSuccess) << out.str() << err.str();
    // Without the package the carried firmware, 2.14, is what they compare with.
    EXPECT_EQ(run({"verify"}), exitImageDiffers);
}

TEST_F(PackageCommands, AFolderOrAMissingFileIsNoPackage)
{
    EXPECT_EQ(run({"info", "--package", testing::TempDir()}), exitPackageUnreadable);
    EXPECT_NE(out.str().find("Verdict:            not a readable firmware package: not a regular file\n"), std::string::npos)
        << out.str();
    attach("tallis");
    EXPECT_EQ(run({"install", "--yes", "--package", testing::TempDir() + "/no-such.qvpkg"}), exitPackageUnreadable);
    EXPECT_EQ(err.str().find("not a readable firmware package: not a regular file\n") != std::string::npos, true) << err.str();
}

TEST_F(PackageCommands, InfoShowsAPackageWithNoProbe)
{
    const std::string path = writeTempFile("info.qvpkg", testPackageBytes({.model = "heron", .securityVersion = 4}));
    EXPECT_EQ(run({"info", "--package", path}), exitSuccess);
    EXPECT_NE(out.str().find("Model:              Quorvex Heron (product 16)\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Security version:   4\n"), std::string::npos);
    EXPECT_NE(out.str().find("Signed by:          test-signing (test key)\n"), std::string::npos);
    EXPECT_NE(out.str().find("Verdict:            trusted\n"), std::string::npos);

    const std::string revoked = writeTempFile("revoked.qvpkg", testPackageBytes({.key = "test-revoked"}));
    EXPECT_EQ(run({"info", "--json", "--package", revoked}), exitPackageRevokedKey);
    EXPECT_NE(out.str().find("\"trusted\": false, \"verdict\": \"the package is signed by a revoked key\""),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\"signer\": null"), std::string::npos);
}

} // namespace
