// The package reader: what it takes back from the writer and from tar, and what it refuses.
#include "firmware/Package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

FirmwarePackage smallPackage()
{
    FirmwarePackage package;
    package.image = {0x0D, 0xF0, 0xFE, 0xCA, 1, 2, 3};
    package.notes = {'n', 'o', 't', 'e', 's', '\n'};
    package.signature = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    PackageManifest& m = package.manifest;
    m.model = "tallis";
    m.product = 3;
    m.version = "2.14 - Build: test";
    m.securityVersion = 2;
    m.minProgram = "0.1.0";
    m.keyId = std::string(64, 'a');
    m.created = "2027-01-01T12:00:00Z";
    m.imageSize = package.image.size();
    m.notesSize = package.notes.size();
    const std::string text = manifestText(m);
    package.manifestBytes.assign(text.begin(), text.end());
    return package;
}

// The archive's header block of member `index` (0: manifest, ...) in `archive`.
std::size_t headerAt(const std::vector<std::uint8_t>& archive, int index)
{
    std::size_t at = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t size = std::stoul(std::string(reinterpret_cast<const char*>(&archive[at + 124]), 11), nullptr, 8);
        at += 512 + (size + 511) / 512 * 512;
    }
    return at;
}

void setName(std::vector<std::uint8_t>& archive, std::size_t header, const std::string& name)
{
    std::memset(&archive[header], 0, 100);
    std::memcpy(&archive[header], name.data(), name.size());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? std::uint64_t{' '} : archive[header + i];
    std::snprintf(reinterpret_cast<char*>(&archive[header + 148]), 8, "%06llo", static_cast<unsigned long long>(sum));
}

TEST(PackageReader, TakesBackWhatTheWriterWrote)
{
    const FirmwarePackage package = smallPackage();
    const PackageReading reading = readPackage(writePackage(package, 0));
    ASSERT_TRUE(reading.package) << static_cast<int>(reading.defect) << ' ' << reading.detail;
    EXPECT_EQ(reading.package->manifestBytes, package.manifestBytes);
    EXPECT_EQ(reading.package->image, package.image);
    EXPECT_EQ(reading.package->notes, package.notes);
    EXPECT_EQ(reading.package->signature, package.signature);
    EXPECT_EQ(reading.package->manifest.version, "2.14 - Build: test");
    EXPECT_EQ(reading.package->manifest.securityVersion, 2u);
    // The signature is over the manifest, the image and the notes, one after the other.
    std::vector<std::uint8_t> expected = package.manifestBytes;
    expected.insert(expected.end(), package.image.begin(), package.image.end());
    expected.insert(expected.end(), package.notes.begin(), package.notes.end());
    EXPECT_EQ(signedBytes(*reading.package), expected);

    FirmwarePackage unsignedPackage = package;
    unsignedPackage.signature.clear();
    const PackageReading unsignedReading = readPackage(writePackage(unsignedPackage, 0));
    ASSERT_TRUE(unsignedReading.package);
    EXPECT_TRUE(unsignedReading.package->signature.empty());
}

TEST(PackageReader, ReadsAnArchiveMadeByTar)
{
    const FirmwarePackage package = smallPackage();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-tar-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + std::to_string(reinterpret_cast<std::uintptr_t>(&package)));
    std::filesystem::create_directories(dir);
    auto write = [&](std::string_view name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(manifestMember, package.manifestBytes);
    write(imageMember, package.image);
    write(notesMember, package.notes);
    write(signatureMember, package.signature);
    const std::string command = "cd '" + dir.string() + "' && tar --format=ustar -cf package.qvpkg manifest firmware.img notes.txt signature.der";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "package.qvpkg", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    const PackageReading reading = readPackage(bytes);
    ASSERT_TRUE(reading.package) << static_cast<int>(reading.defect) << ' ' << reading.detail;
    EXPECT_EQ(reading.package->image, package.image);
}

struct DefectCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    PackageDefect defect;
};

class PackageDefects : public ::testing::TestWithParam<DefectCase> {};

TEST_P(PackageDefects, AreRefusedWithTheirReason)
{
    std::vector<std::uint8_t> archive = writePackage(smallPackage(), 0);
    GetParam().spoil(archive);
    const PackageReading reading = readPackage(archive);
    EXPECT_FALSE(reading.package);
    EXPECT_EQ(reading.defect, GetParam().defect) << reading.detail;
}

FirmwarePackage withManifest(const std::string& text)
{
    FirmwarePackage package = smallPackage();
    package.manifestBytes.assign(text.begin(), text.end());
    return package;
}

std::string manifestWith(const std::string& key, const std::string& line)
{
    std::string text = manifestText(smallPackage().manifest);
    const std::size_t at = text.find(key + "=");
    const std::size_t end = text.find('\n', at);
    return text.replace(at, end - at + 1, line);
}

void replaceBy(std::vector<std::uint8_t>& archive, const FirmwarePackage& package) { archive = writePackage(package, 0); }

const DefectCase defectCases[] = {
    {"Empty", [](auto& a) { a.clear(); }, PackageDefect::NotAnArchive},
    {"Gzipped", [](auto& a) { a.assign({0x1F, 0x8B, 8, 0}); a.resize(4096); }, PackageDefect::NotAnArchive},
    {"LargerThanAnyPackage", [](auto& a) { a.resize(maxPackageBytes + 1); }, PackageDefect::TooLarge},
    {"NameWithSlash", [](auto& a) { setName(a, headerAt(a, 1), "sub/firmware.img"); }, PackageDefect::BadName},
    {"NameDotDot", [](auto& a) { setName(a, headerAt(a, 1), ".."); }, PackageDefect::BadName},
    {"UnknownMember", [](auto& a) { setName(a, headerAt(a, 1), "firmware.img.gz"); }, PackageDefect::UnknownMember},
    {"DuplicateMember", [](auto& a) { setName(a, headerAt(a, 2), std::string(imageMember)); }, PackageDefect::DuplicateMember},
    {"MissingNotes", [](auto& a) { setName(a, headerAt(a, 2), std::string(signatureMember)); }, PackageDefect::MissingMember},
    {"MemberLargerThanItsBound",
     [](auto& a) {
         FirmwarePackage p = smallPackage();
         p.notes.assign(maxNotesBytes + 1, 'x');
         p.manifest.notesSize = p.notes.size();
         const std::string text = manifestText(p.manifest);
         p.manifestBytes.assign(text.begin(), text.end());
         replaceBy(a, p);
     },
     PackageDefect::TooLarge},
    {"BadHeaderChecksum", [](auto& a) { a[headerAt(a, 1) + 148] ^= 1; }, PackageDefect::BadHeader},
    {"DirectoryMember", [](auto& a) { a[headerAt(a, 1) + 156] = '5'; setName(a, headerAt(a, 1), "firmware.img"); }, PackageDefect::BadHeader},
    {"PaddingNotZero", [](auto& a) { a[headerAt(a, 1) + 512 + 100] = 1; }, PackageDefect::BadHeader},
    {"CutInsideTheImage", [](auto& a) { a.resize(headerAt(a, 1) + 512 + 3); }, PackageDefect::CutShort},
    {"CutBeforeTheEnd", [](auto& a) { a.resize(a.size() - 1024); }, PackageDefect::CutShort},
    {"BytesAfterTheEnd", [](auto& a) { a.push_back(1); }, PackageDefect::TrailingData},
    {"UnknownManifestKey", [](auto& a) { replaceBy(a, withManifest(manifestText(smallPackage().manifest) + "compression=gzip\n")); }, PackageDefect::UnknownManifestKey},
    {"ManifestKeyTwice", [](auto& a) { replaceBy(a, withManifest(manifestText(smallPackage().manifest) + "format=1\n")); }, PackageDefect::BadManifest},
    {"ManifestKeyMissing", [](auto& a) { replaceBy(a, withManifest(manifestWith("created", ""))); }, PackageDefect::BadManifest},
    {"ManifestCarriageReturn", [](auto& a) { replaceBy(a, withManifest(manifestWith("format", "format=1\r\n"))); }, PackageDefect::BadManifest},
    {"SecurityVersionNotANumber", [](auto& a) { replaceBy(a, withManifest(manifestWith("security-version", "security-version=-1\n"))); }, PackageDefect::BadManifest},
    {"SizesNotTheMembers'", [](auto& a) { replaceBy(a, withManifest(manifestWith("image-size", "image-size=6\n"))); }, PackageDefect::SizeMismatch},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackageDefects, ::testing::ValuesIn(defectCases),
                         [](const auto& caseInfo) {
                             std::string name = caseInfo.param.name;
                             std::erase(name, '\'');
                             return name;
                         });

TEST(PackageReader, ProgramVersions)
{
    EXPECT_EQ(parseProgramVersion("0.1.0"), (std::array<std::uint16_t, 3>{0, 1, 0}));
    EXPECT_EQ(parseProgramVersion("12.0.65535"), (std::array<std::uint16_t, 3>{12, 0, 65535}));
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.", ".1.2", "1.2.65536", "1.-2.3", "1.2.3 "})
        EXPECT_FALSE(parseProgramVersion(bad)) << bad;
}

} // namespace
