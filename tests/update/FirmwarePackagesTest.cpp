// The rules a firmware package passes before any probe is touched.
#include "update/FirmwarePackages.h"

#include "firmware/ImageHeader.h"
#include "tests/support/TestPackages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testsupport::PackageSpec;
using testsupport::testPackage;
using testsupport::testPackageBytes;

TEST(PackageRules, ASoundPackageIsTakenWithItsSignerAndItsFirmware)
{
    const PackageCheck check = checkPackage(testPackageBytes({.model = "wren"}), "wren.qvpkg");
    ASSERT_EQ(check.refusal, PackageRefusal::None) << check.reason();
    ASSERT_TRUE(check.opened && check.opened->signer);
    EXPECT_EQ(check.opened->signer->name, "test-signing");
    const FirmwareCatalogueEntry& entry = check.opened->entry;
    EXPECT_EQ(entry.modelName, "Quorvex Wren");
    EXPECT_EQ(entry.image, check.opened->package.image.data());
    EXPECT_EQ(entry.releaseNotes, reinterpret_cast<const char*>(check.opened->package.notes.data()));
    EXPECT_TRUE(entry.reopensAfterConnect);
}

struct RuleCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    PackageRefusal refusal;
};

class PackageRuleCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PackageRuleCases, AreRefused)
{
    // A floor of 2 for the Heron alone, and this program's own version.
    ScopedPackagePolicy policy({"0.1.0", [](const ProbeModel& model) { return model.key == "heron" ? 2u : 0u; }});
    const PackageCheck check = checkPackage(GetParam().make(), "case.qvpkg");
    EXPECT_EQ(check.refusal, GetParam().refusal) << check.reason();
    EXPECT_FALSE(check.reason().empty());
}

std::vector<std::uint8_t> resigned(PackageSpec spec, const std::function<void(FirmwarePackage&)>& change)
{
    FirmwarePackage package = testPackage(spec);
    change(package);
    testsupport::signTestPackage(package, spec.key);
    return writePackage(package, 0);
}

const RuleCase ruleCases[] = {
    {"Garbage", [] { return std::vector<std::uint8_t>(3000, 0x55); }, PackageRefusal::Unreadable},
    {"Unsigned", [] { return testPackageBytes({.sign = false}); }, PackageRefusal::Unsigned},
    {"ImageChangedAfterSigning",
     [] {
         FirmwarePackage package = testPackage();
         package.image[100] ^= 1;
         return writePackage(package, 0);
     },
     PackageRefusal::BadSignature},
    {"SignatureOfAnotherPackage",
     [] {
         FirmwarePackage package = testPackage();
         package.signature = testPackage({.model = "wren"}).signature;
         return writePackage(package, 0);
     },
     PackageRefusal::BadSignature},
    {"UnknownKey", [] { return testPackageBytes({.key = "test-unknown"}); }, PackageRefusal::UnknownKey},
    {"RevokedKey", [] { return testPackageBytes({.key = "test-revoked"}); }, PackageRefusal::RevokedKey},
    {"ModelNobodyKnows", [] { return resigned({}, [](FirmwarePackage& p) { p.manifest.model = "osprey"; }); },
     PackageRefusal::UnknownModel},
    {"ProductOfAnotherModel", [] { return resigned({}, [](FirmwarePackage& p) { p.manifest.product = 4; }); },
     PackageRefusal::UnknownModel},
    {"VersionNotTheImageHeader's", [] { return testPackageBytes({.version = "2.15 - Build: 2012100404.16304"}); },
     PackageRefusal::ImageMismatch},
    {"NoImageHeader", [] { return testPackageBytes({.image = std::vector<std::uint8_t>(100, 0), .version = "0.0 - "}); },
     PackageRefusal::ImageMismatch},
    {"ImageLargerThanTheMemory",
     [] { return testPackageBytes({.image = testsupport::testImage(0x80000 - 0x2000, 3, 0)}); },
     PackageRefusal::TooLarge},
    {"BelowTheSecurityFloor", [] { return testPackageBytes({.model = "heron", .securityVersion = 1}); },
     PackageRefusal::BelowFloor},
    {"ForANewerProgram", [] { return testPackageBytes({.minProgram = "0.1.1"}); }, PackageRefusal::ProgramTooOld},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackageRuleCases, ::testing::ValuesIn(ruleCases), [](const auto& caseInfo) {
    std::string name = caseInfo.param.name;
    std::erase(name, '\'');
    return name;
});

TEST(PackageRules, AtTheFloorAndTheProgramsOwnVersionAreTaken)
{
    ScopedPackagePolicy policy({"0.1.1", [](const ProbeModel&) { return 2u; }});
    EXPECT_EQ(checkPackage(testPackageBytes({.securityVersion = 2, .minProgram = "0.1.1"}), "").refusal,
              PackageRefusal::None);
    EXPECT_EQ(checkPackage(testPackageBytes({.image = testsupport::testImage(0x80000 - 0x2000 - 64, 3, 0),
                                             .securityVersion = 2}),
                           "")
                  .refusal,
              PackageRefusal::None);
}

TEST(PackageRules, NoFlippedByteAnywhereInAPackageIsTaken)
{
    PackageSpec spec{.image = testsupport::testImage(200, 2, 15), .notes = std::vector<std::uint8_t>{'a', '\n'}};
    const std::vector<std::uint8_t> sound = testPackageBytes(spec);
    ASSERT_EQ(checkPackage(sound, "").refusal, PackageRefusal::None);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        std::vector<std::uint8_t> flipped = sound;
        flipped[i] ^= 0x01;
        ASSERT_NE(checkPackage(flipped, "").refusal, PackageRefusal::None) << "byte " << i;
    }
}

TEST(PackageRules, APackageIsForItsModelsUnitsOnly)
{
    const PackageCheck wren = checkPackage(testPackageBytes({.model = "wren"}), "");
    ASSERT_TRUE(wren.opened);
    auto probe = [](std::uint16_t product, std::string serial) {
        DeviceRecord device;
        device.productId = product;
        device.serialNumber = std::move(serial);
        return device;
    };
    EXPECT_EQ(packageFitsProbe(*wren.opened, probe(4, "04020017")), PackageRefusal::None);
    // A Wren of the older generation is not the model the package is for.
    EXPECT_EQ(packageFitsProbe(*wren.opened, probe(4, "04010001")), PackageRefusal::OtherModel);
    EXPECT_EQ(packageFitsProbe(*wren.opened, probe(3, "04020017")), PackageRefusal::OtherModel);
}

TEST(PackageRules, OlderThanInstalledOnlyWhenAllowed)
{
    const std::vector<std::uint8_t> image = testsupport::testImage(100, 2, 14);
    FirmwareCatalogueEntry offered;
    offered.image = image.data();
    offered.imageLength = static_cast<std::uint32_t>(image.size());
    auto installed = [](std::uint16_t major, std::uint16_t minor, bool present = true) {
        LoaderInfo info;
        info.imagePresent = present ? 1 : 0;
        info.installedHeader.magic = imageMagic;
        info.installedHeader.versionMajor = major;
        info.installedHeader.versionMinor = minor;
        return info;
    };
    EXPECT_EQ(olderThanInstalled(installed(2, 15), offered, false), PackageRefusal::Older);
    EXPECT_EQ(olderThanInstalled(installed(3, 0), offered, false), PackageRefusal::Older);
    EXPECT_EQ(olderThanInstalled(installed(2, 15), offered, true), PackageRefusal::None);
    EXPECT_EQ(olderThanInstalled(installed(2, 14), offered, false), PackageRefusal::None);
    EXPECT_EQ(olderThanInstalled(installed(2, 13), offered, false), PackageRefusal::None);
    EXPECT_EQ(olderThanInstalled(installed(9, 9, false), offered, false), PackageRefusal::None);
}

} // namespace
