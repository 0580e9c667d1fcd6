// Runs the quorvex-image binary as a user would.
#include "firmware/ImageHeader.h"
#include "loader/MemoryChecksum.h"
#include "update/FirmwarePackages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

class QuorvexImageTool : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // A name of this run's own, so runs from several build trees never share a folder.
        dir = fs::path(testing::TempDir()) /
              (std::string("quorvex-image-") + test->name() + "-" + std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Arguments are quoted for the shell; none of ours holds a single quote. A tool that hangs
    // is ended after a while and fails the test instead of holding the run up.
    ToolRun run(const std::vector<std::string>& args) const
    {
        std::string command = "timeout 20 '" QUORVEX_IMAGE_PATH "'";
        for (const auto& arg : args)
            command += " '" + arg + "'";
        command += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {status, readText(dir / "out"), readText(dir / "err")};
    }

    std::string file(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

std::vector<std::uint8_t> samplePayload(std::size_t length)
{
    std::vector<std::uint8_t> payload(length);
    for (std::size_t i = 0; i < length; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return payload;
}

} // namespace

TEST_F(QuorvexImageTool, PackThenInspectRoundTrip)
{
    const auto payload = samplePayload(5000);
    writeBytes(file("payload.bin"), payload);
    const ToolRun packed = run({"pack", file("payload.bin"), "3.07", "Built: 14 June 2006 16:56:46", "0xCD",
                            "-o", file("image.img")});
    ASSERT_EQ(packed.status, 0) << packed.err;

    const auto image = readBytes(file("image.img"));
    ASSERT_EQ(image.size(), 64 + payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), image.begin() + 64));
    const ImageHeader header = decodeImageHeader(image.data());
    EXPECT_EQ(header.magic, imageMagic);
    EXPECT_EQ(header.headerSize, 64u);
    EXPECT_EQ(header.payloadLength, 5000u);
    EXPECT_EQ(header.payloadChecksum, memoryChecksum(payload.data(), payload.size()));
    EXPECT_EQ(header.formatVersion, 1u);
    EXPECT_EQ(versionDescription(header), "3.7 - Built: 14 June 2006 16:56:46");
    EXPECT_EQ(header.buildText[28], 0u);
    EXPECT_EQ(header.buildText[29], 0xCDu);
    EXPECT_EQ(header.buildText[39], 0xCDu);

    const ToolRun inspected = run({"inspect", file("image.img")});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_EQ(inspected.err, "");
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "0x%08X", header.payloadChecksum);
    for (const std::string& expected : std::vector<std::string>{"magic             0xCAFEF00D", "headerSize        64", "payloadLength     5000",
          "payloadChecksum   " + std::string(checksum), "formatVersion     1", "versionMajor      3",
          "versionMinor      7", "buildText         \"Built: 14 June 2006 16:56:46\"",
          "after zero byte CD CD CD CD CD CD CD CD CD CD CD", "valid             yes",
          "description       3.7 - Built: 14 June 2006 16:56:46",
          "computed checksum " + std::string(checksum) + " over 5000 payload bytes: matches"})
        EXPECT_NE(inspected.out.find(expected), std::string::npos) << expected << "\nin:\n" << inspected.out;
}

TEST_F(QuorvexImageTool, EmptyPayloadMakesAHeaderOnlyImage)
{
    writeBytes(file("empty.bin"), {});
    ASSERT_EQ(run({"pack", file("empty.bin"), "0.0", "", "-o", file("image.img")}).status, 0);
    EXPECT_EQ(readBytes(file("image.img")).size(), 64u);
    const ToolRun inspected = run({"inspect", file("image.img")});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_NE(inspected.out.find("0x00000000 over 0 payload bytes: matches"), std::string::npos);
}

TEST_F(QuorvexImageTool, InspectReportsWhatDisagreesWithTheImage)
{
    writeBytes(file("payload.bin"), samplePayload(300));
    ASSERT_EQ(run({"pack", file("payload.bin"), "2.14", "Build: 2012100404.16304", "-o", file("image.img")}).status, 0);
    const auto image = readBytes(file("image.img"));

    struct Case {
        std::size_t offset;
        std::uint8_t flip;
        const char* problem;
    };
    const Case cases[] = {
        {200, 0x5A, "payloadChecksum does not match the payload"},
        {8, 0x01, "payloadLength is not the image length minus 64"},
        {4, 0x01, "headerSize is not 64"},
        {16, 0x02, "formatVersion is not 1"},
        {0, 0x01, "magic is not 0xCAFEF00D"},
    };
    for (const auto& c : cases) {
        auto bad = image;
        bad[c.offset] ^= c.flip;
        writeBytes(file("bad.img"), bad);
        const ToolRun inspected = run({"inspect", file("bad.img")});
        EXPECT_NE(inspected.status, 0) << c.problem;
        EXPECT_NE(inspected.err.find(c.problem), std::string::npos) << inspected.err;
        EXPECT_NE(inspected.out.find("computed checksum"), std::string::npos) << "no report for " << c.problem;
    }
}

TEST_F(QuorvexImageTool, BadInputGetsAMessageAndAFailingExit)
{
    writeBytes(file("payload.bin"), samplePayload(100));
    ASSERT_EQ(std::system(("mkfifo '" + file("fifo") + "'").c_str()), 0);
    // Sparse: they take no room on the disk.
    std::ofstream(file("big.img")).close();
    fs::resize_file(file("big.img"), (16u << 20) + 1);
    std::ofstream(file("limit.img")).close();
    fs::resize_file(file("limit.img"), 16u << 20);
    writeBytes(file("short.img"), {0x0D, 0xF0, 0xFE, 0xCA, 0x40, 0, 0, 0, 0, 0});
    const std::string payload = file("payload.bin");
    const std::string out = file("out.img");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"inspect", file("missing.img")}, "cannot open " + file("missing.img")},
        {{"inspect", file("short.img")}, "image is 10 bytes, shorter than its 64-byte header"},
        {{"inspect", dir.string()}, dir.string() + " is not a regular file"},
        {{"inspect", "/dev/zero"}, "/dev/zero is not a regular file"},
        {{"inspect", file("fifo")}, file("fifo") + " is not a regular file"},
        {{"pack", file("fifo"), "2.14", "b", "-o", out}, file("fifo") + " is not a regular file"},
        {{"inspect", file("big.img")}, file("big.img") + " is larger than 16 MiB"},
        {{"pack", file("big.img"), "2.14", "b", "-o", out}, file("big.img") + " is larger than 16 MiB"},
        {{"inspect", file("limit.img")}, "magic is not 0xCAFEF00D"}, // read whole at the bound
        {{"pack", file("missing.bin"), "2.14", "b", "-o", out}, "cannot open " + file("missing.bin")},
        {{"pack", payload, "2", "b", "-o", out}, "bad version \"2\""},
        {{"pack", payload, "x.y", "b", "-o", out}, "bad version \"x.y\""},
        {{"pack", payload, "70000.1", "b", "-o", out}, "bad version \"70000.1\""},
        {{"pack", payload, "1.65536", "b", "-o", out}, "bad version \"1.65536\""},
        {{"pack", payload, "2.", "b", "-o", out}, "bad version \"2.\""},
        {{"pack", payload, "-1.2", "b", "-o", out}, "bad version \"-1.2\""},
        {{"pack", payload, "2.14.1", "b", "-o", out}, "bad version \"2.14.1\""},
        {{"pack", payload, ".14", "b", "-o", out}, "bad version \".14\""},
        {{"pack", payload, "+2.14", "b", "-o", out}, "bad version \"+2.14\""},
        {{"pack", payload, "2. 14", "b", "-o", out}, "bad version \"2. 14\""},
        {{"pack", payload, "2.14", std::string(40, 'B'), "-o", out}, "build text is 40 characters; at most 39"},
        {{"pack", payload, "2.14", "tab\there", "-o", out}, "build text must be printable ASCII"},
        {{"pack", payload, "2.14", "b", "0x100", "-o", out}, "bad filler byte \"0x100\""},
        {{"pack", payload, "2.14", "b", "CD", "-o", out}, "bad filler byte \"CD\""},
        {{"pack", payload, "2.14", "b", "-o", file("no-such-dir/out.img")}, "cannot create"},
        {{"pack", payload, "2.14", "b"}, "pack needs a payload file, a version, a build text and -o"},
        {{"pack", payload, "2.14", "b", "-o"}, "-o needs a file name"},
        {{"inspect"}, "inspect needs exactly one image file"},
        {{"unpack", payload}, "unknown command unpack"},
        {{}, "no command given"},
    };
    for (const auto& c : cases) {
        const ToolRun result = run(c.args);
        std::string shown;
        for (const auto& arg : c.args)
            shown += arg + ' ';
        EXPECT_NE(result.status, 0) << shown;
        EXPECT_TRUE(result.err.starts_with("quorvex-image: ")) << shown << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << "\n" << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << shown << "\n" << result.err;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
}

// An image from elsewhere may carry terminal controls (or 8-bit C1 ones) in its build text.
TEST_F(QuorvexImageTool, InspectNeverPrintsTheBuildTextsControlBytes)
{
    writeBytes(file("payload.bin"), samplePayload(100));
    ASSERT_EQ(run({"pack", file("payload.bin"), "1.2", "Build", "-o", file("image.img")}).status, 0);
    auto image = readBytes(file("image.img"));
    const std::string hostile = "\x1B]0;t\x07\x9B" "2J\xE9\\";
    std::copy(hostile.begin(), hostile.end(), image.begin() + 24);
    writeBytes(file("hostile.img"), image);

    const ToolRun inspected = run({"inspect", file("hostile.img")});
    EXPECT_NE(inspected.out.find("description       1.2 - \\x1B]0;t\\x07\\x9B2J\\xE9\\x5C\n"), std::string::npos)
        << inspected.out;
    EXPECT_TRUE(std::all_of(inspected.out.begin(), inspected.out.end(),
                            [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }))
        << inspected.out;
}

// A disk that fills up under pack (here the file-size limit, its signal ignored as a full disk
// sends none) leaves the image that was there as it was, and no partial file beside it.
TEST_F(QuorvexImageTool, PackOnAFullDiskLeavesTheOldImageWhole)
{
    writeBytes(file("payload.bin"), samplePayload(64 * 1024));
    const std::vector<std::uint8_t> old = samplePayload(300);
    writeBytes(file("out.img"), old);
    const std::string command = "cd '" + dir.string() + "' && (trap '' XFSZ; ulimit -f 8; exec '" QUORVEX_IMAGE_PATH
                                "' pack payload.bin 2.14 b -o out.img) 2>err";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_NE(readText(dir / "err").find("cannot write " "out.img"), std::string::npos) << readText(dir / "err");
    EXPECT_EQ(readBytes(dir / "out.img"), old) << "the old image was cut before the new one could be written";
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err", "out.img", "payload.bin"}));
}

TEST_F(QuorvexImageTool, PackagesSignedByTheToolOrByOpensslAreTrusted)
{
    writeBytes(file("payload.bin"), samplePayload(3000));
    ASSERT_EQ(run({"pack", file("payload.bin"), "2.20", "Build: tool", "-o", file("image.img")}).status, 0);
    writeBytes(file("notes.txt"), {'N', 'o', 't', 'e', 's', '\n'});
    const std::string key = std::string(QV_TEST_KEYS_DIR) + "/test-signing.key.pem";
    const std::vector<std::string> common = {"--model", "tallis", "--image", file("image.img"), "--notes",
                                             file("notes.txt"), "--security-version", "1"};

    std::vector<std::string> signing = {"package"};
    signing.insert(signing.end(), common.begin(), common.end());
    signing.insert(signing.end(), {"--key", key, "-o", file("signed.qvpkg")});
    const ToolRun signedRun = run(signing);
    ASSERT_EQ(signedRun.status, 0) << signedRun.err;
    EXPECT_EQ(checkPackageFile(file("signed.qvpkg")).refusal, PackageRefusal::None);
    const ToolRun inspected = run({"inspect", file("signed.qvpkg")});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_NE(inspected.out.find("\nmodel=tallis\nproduct=3\nversion=2.20 - Build: tool\n"), std::string::npos)
        << inspected.out;

    // Signed elsewhere: the bytes to sign, openssl's signature over them, attached.
    const auto& keys = trustedKeys();
    const auto signer = std::find_if(keys.begin(), keys.end(), [](const TrustedKey& k) { return k.name == "test-signing"; });
    ASSERT_NE(signer, keys.end());
    std::vector<std::string> bare = {"package"};
    bare.insert(bare.end(), common.begin(), common.end());
    bare.insert(bare.end(), {"--key-id", std::string(signer->id), "--signed-bytes", file("bytes"), "-o",
                             file("unsigned.qvpkg")});
    ASSERT_EQ(run(bare).status, 0);
    EXPECT_EQ(checkPackageFile(file("unsigned.qvpkg")).refusal, PackageRefusal::Unsigned);
    const std::string sign = "openssl dgst -sha256 -sign '" + key + "' -out '" + file("sig.der") + "' '" + file("bytes") + "'";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    ASSERT_EQ(run({"attach", file("unsigned.qvpkg"), file("sig.der"), "-o", file("attached.qvpkg")}).status, 0);
    EXPECT_EQ(checkPackageFile(file("attached.qvpkg")).refusal, PackageRefusal::None);

    // tar lists it, members in order.
    const std::string list = "tar tf '" + file("attached.qvpkg") + "' >'" + file("list") + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    EXPECT_EQ(readText(dir / "list"), "manifest\nfirmware.img\nnotes.txt\nsignature.der\n");
}
