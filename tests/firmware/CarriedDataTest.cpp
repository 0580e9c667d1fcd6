// The images and release notes built into the program, checked against their catalogue rows.
#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "loader/MemoryChecksum.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a catalogue row should carry, written out by hand and not derived from the image. A new
// image or new release notes in the catalogue need a matching change in this table.
struct Expected {
    std::uint16_t major, minor;
    std::string_view buildText;
    std::uint8_t filler;     // the build-text field after its zero byte
    std::string_view lineEnd;
};

// The seed's four models, in catalogue order. A row added after them is checked when the build
// configures (cmake/ModelsTable.cmake) and is not refused here.
constexpr Expected expected[] = {
    {2, 14, "Build: 2012100404.16304", 0x00, "\n"},
    {2, 14, "Build: 2012100404.16304", 0x00, "\n"},
    {2, 14, "Build: 2012100404.16304", 0x00, "\n"},
    {1, 1, "Built: 14 June 2006 16:56:46", 0xCD, "\r\n"},
};

std::uint32_t wordAt(const std::uint8_t* bytes) { return loadLe32({bytes, 4}); }

// Splits on the row's line ending; fails on any stray CR or LF.
std::vector<std::string> linesOf(std::string_view text, std::string_view lineEnd)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find(lineEnd);
        // What is left has no line ending. Stopping here also keeps the loop from running forever,
        // as nothing more would be removed.
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "text does not end with its line ending";
            break;
        }
        const std::string_view line = text.substr(0, end);
        // The text is cut at the expected ending only, so a lone LF in a CR LF text, or a CR in an
        // LF text, stays inside the line and is found here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "stray line ending: " << line;
        lines.emplace_back(line);
        text.remove_prefix(end + lineEnd.size());
    }
    return lines;
}

} // namespace

// Runs each check once for every catalogue row; the parameter is the index into both tables.
class CarriedImage : public testing::TestWithParam<std::size_t> {
protected:
    const FirmwareCatalogueEntry& row = firmwareCatalogue()[GetParam()];
    const Expected& want = expected[GetParam()];
};

TEST_P(CarriedImage, HeaderFollowsTheRules)
{
    // Fatal, because the checks that follow read the header and rely on the row's length.
    ASSERT_TRUE(imageIsValid(row.image, row.imageLength));
    const ImageHeader header = decodeImageHeader(row.image);
    EXPECT_EQ(header.headerSize, 64u);
    // The row's length counts the 64-byte header and the payload, while the header counts the
    // payload alone.
    EXPECT_EQ(header.payloadLength + 64, row.imageLength);
    // The checksum covers the payload only; the header that stores it is left out.
    EXPECT_EQ(header.payloadChecksum, memoryChecksum(row.image + 64, row.imageLength - 64));
    EXPECT_EQ(header.formatVersion, 1u);
    EXPECT_EQ(header.versionMajor, want.major);
    EXPECT_EQ(header.versionMinor, want.minor);

    const auto text = header.buildText.begin();
    EXPECT_EQ(std::string(text, text + static_cast<std::ptrdiff_t>(want.buildText.size())), want.buildText);
    EXPECT_EQ(header.buildText[want.buildText.size()], 0u);
    // The remaining bytes must all be the row's filler, so leftovers after the terminating zero
    // are found.
    EXPECT_TRUE(std::all_of(text + static_cast<std::ptrdiff_t>(want.buildText.size()) + 1,
                            header.buildText.end(), [&](std::uint8_t b) { return b == want.filler; }));
    EXPECT_EQ(versionDescription(header), std::to_string(want.major) + '.' + std::to_string(want.minor)
                                              + " - " + std::string(want.buildText));
}

TEST_P(CarriedImage, PayloadStartsWithAVectorTableForItsLoadAddress)
{
    // The vector table follows the 64-byte header, so code addresses begin at the load address
    // plus 64.
    const std::uint8_t* vectors = row.image + 64;
    const std::uint32_t start = row.loadAddress + 64;
    const std::uint32_t end = row.loadAddress + row.imageLength;
    // On an ARM Cortex-M the first word of the table is the initial stack pointer. It must lie in
    // the first 1 MiB from 0x20000000 and be aligned to 8 bytes.
    const std::uint32_t stack = wordAt(vectors);
    EXPECT_GE(stack, 0x20000000u);
    EXPECT_LT(stack, 0x20100000u);
    EXPECT_EQ(stack % 8, 0u);
    // Reset, NMI, HardFault, MemManage, BusFault, UsageFault, SVCall, DebugMon, PendSV, SysTick.
    for (int slot : {1, 2, 3, 4, 5, 6, 11, 12, 14, 15}) {
        const std::uint32_t handler = wordAt(vectors + 4 * slot);
        // Bit 0 of a vector marks Thumb code and is not part of the address. It is left set for
        // the range checks below.
        EXPECT_EQ(handler & 1u, 1u) << "slot " << slot << " is not a Thumb address";
        EXPECT_GE(handler, start) << "slot " << slot;
        EXPECT_LT(handler, end) << "slot " << slot;
    }
    for (int slot : {7, 8, 9, 10, 13})
        EXPECT_EQ(wordAt(vectors + 4 * slot), 0u) << "reserved slot " << slot;
}

TEST_P(CarriedImage, ReleaseNotesAreAHistoryNewestFirst)
{
    ASSERT_NE(row.releaseNotes, nullptr);
    const std::string_view notes(row.releaseNotes, row.releaseNotesLength);
    EXPECT_TRUE(std::all_of(notes.begin(), notes.end(), [](char c) {
        return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
    })) << "not plain ASCII";

    const auto lines = linesOf(notes, want.lineEnd);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find(row.modelName), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], std::string(lines[0].size(), '-'));

    std::vector<std::pair<unsigned, unsigned>> versions;
    std::size_t lastVersionLine = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line counts as a version heading if it parses as a version; other lines are passed
        // over.
        const std::optional<FirmwareVersion> version = parseFirmwareVersion(lines[i]);
        if (!version)
            continue;
        versions.emplace_back(version->major, version->minor);
        lastVersionLine = i;
        // Makes lines[i + 1] valid below, when a version heading is the very last line.
        ASSERT_LT(i + 1, lines.size());
        // A version's changes run to the next empty line, each indented by exactly two spaces.
        for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty(); ++j)
            EXPECT_TRUE(lines[j].starts_with("  ") && lines[j][2] != ' ') << lines[j];
        EXPECT_FALSE(lines[i + 1].empty()) << "version " << lines[i] << " lists no changes";
    }
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front(), std::make_pair(unsigned{want.major}, unsigned{want.minor}));
    // Read backwards the versions must ascend, and no two neighbours may be equal. The numbers are
    // compared as pairs, so 2.14 ranks above 2.9, which a text comparison would reverse.
    EXPECT_TRUE(std::is_sorted(versions.rbegin(), versions.rend()) &&
                std::adjacent_find(versions.begin(), versions.end()) == versions.end())
        << "versions are not newest first";
    const auto closing = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.starts_with("Updating"); });
    ASSERT_NE(closing, lines.end()) << "no closing section on updating";
    // The updating section must come after the last version heading, not between two of them.
    EXPECT_GT(closing - lines.begin(), static_cast<std::ptrdiff_t>(lastVersionLine));
}

namespace {
// "Quorvex Tallis" -> "Tallis"
std::string rowName(const testing::TestParamInfo<std::size_t>& row)
{
    // Drops the 8 characters of "Quorvex " because a GoogleTest parameter name may not contain
    // spaces.
    return std::string(firmwareCatalogue()[row.param].modelName.substr(8));
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Rows, CarriedImage, testing::Range<std::size_t>(0, std::size(expected)), rowName);

TEST(CarriedImage, FirstRowPayloadChecksumIs15FC4BAD)
{
    const FirmwareCatalogueEntry& row = firmwareCatalogue()[0];
    ASSERT_EQ(row.imageLength, 113256u);
    // 113192 is the image length of 113256 less the 64-byte header. Checking against a fixed value
    // also catches a change in memoryChecksum() itself, which a comparison with the header might
    // not pin down.
    EXPECT_EQ(memoryChecksum(row.image + 64, 113192), 0x15FC4BADu);
    // The header keeps the payload checksum at byte 12, read directly so that decodeImageHeader()
    // plays no part.
    EXPECT_EQ(wordAt(row.image + 12), 0x15FC4BADu);
}
