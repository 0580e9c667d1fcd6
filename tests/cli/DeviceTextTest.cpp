#include "cli/DeviceText.h"
#include "cli/JsonText.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <string>

using namespace cli;

namespace {

struct TextCase {
    const char* what;
    std::string text;  // as a device reports it
    std::string shown; // on a terminal
    std::string json;  // between the quotes of its JSON string
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class DeviceText : public ::testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(DeviceText, ReachesTerminalAndJsonOnlyAsText)
{
    EXPECT_EQ(shownText(GetParam().text), GetParam().shown);
    EXPECT_EQ(jsonString(GetParam().text), "\"" + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceText,
    ::testing::Values(
        TextCase{"plain", "SN-0001&2", "SN-0001&2", "SN-0001&2"},
        TextCase{"backslash and quote", "a\\b\"c", "a\\b\"c", "a\\\\b\\\"c"},
        TextCase{"two-byte UTF-8", "H\xC3\xA9ron", "H\xC3\xA9ron", "H\xC3\xA9ron"},
        TextCase{"four-byte UTF-8", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
        TextCase{"terminal escape", "\x1B]0;owned\x07", "\\x1b]0;owned\\x07", "\\u001b]0;owned\\u0007"},
        TextCase{"line ends and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c", "a\\r\\nb\\tc"},
        TextCase{"zero byte", std::string("a\0b", 3), "a\\x00b", "a\\u0000b"},
        TextCase{"delete", "\x7F", "\\x7f", "\\u007f"},
        TextCase{"C1 control sequence introducer", "\xC2\x9B" "2J", "\\xc2\\x9b2J", "\\u009b2J"},
        TextCase{"right-to-left override", "ab\xE2\x80\xAE" "cd", "ab\\xe2\\x80\\xaecd", "ab\\u202ecd"},
        TextCase{"line separator", "\xE2\x80\xA8", "\\xe2\\x80\\xa8", "\\u2028"},
        TextCase{"Latin-1 byte", "H\xE9ron", "H\\xe9ron", "H\\ufffdron"},
        TextCase{"stray continuation", "\x80", "\\x80", "\\ufffd"},
        TextCase{"cut short", "ab\xE2\x82", "ab\\xe2\\x82", "ab\\ufffd\\ufffd"},
        TextCase{"overlong slash", "\xC0\xAF", "\\xc0\\xaf", "\\ufffd\\ufffd"},
        TextCase{"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\\ufffd\\ufffd\\ufffd"},
        TextCase{"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        TextCase{"empty", "", "", ""}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.what); });

// Whatever the bytes, the JSON is ASCII with escapes or well-formed UTF-8, never a raw control.
TEST(DeviceTextJson, EverySingleByteGivesAStringAJsonReaderTakes)
{
    for (int byte = 0; byte < 256; ++byte) {
        const std::string json = jsonString(std::string(1, static_cast<char>(byte)));
        for (std::size_t at = 1; at + 1 < json.size();) {
            const Utf8Step step = utf8StepAt(json, at);
            ASSERT_TRUE(step.valid) << "byte " << byte << " gives " << json;
            ASSERT_FALSE(mustBeEscaped(step.character)) << "byte " << byte;
            at += step.length;
        }
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            EXPECT_EQ(json, "\"" + std::string(1, static_cast<char>(byte)) + "\"");
        else
            EXPECT_EQ(json[1], '\\') << "byte " << byte << " is not escaped";
    }
}

#include "cli/TerminalText.h"

// Terminals give a CJK character or an emoji two cells and a combining mark none: widths, cuts and
// padding count cells, so that rows of such texts line up and never wrap.
TEST(TerminalText, CountsTheCellsATerminalDraws)
{
    const struct {
        const char* text;
        std::size_t cells;
    } cases[] = {
        {"A1", 2}, {"\xC3\x9C", 1}, {"\xE5\xB7\xA5\xE4\xBD\x8D", 4}, {"e\xCC\x81", 1}, {"\xF0\x9F\x94\xA5x", 3},
        {"\xEF\xBC\xA1", 2}, {"\\xff", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(columnsOf(c.text), c.cells) << c.text;
    // A wide character that would only half fit is left out, and padding makes up the cell.
    EXPECT_EQ(cutToColumns("\xE5\xB7\xA5\xE4\xBD\x8D", 3), "\xE5\xB7\xA5");
    EXPECT_EQ(cutToColumns("e\xCC\x81z", 1), "e\xCC\x81");
    EXPECT_EQ(padToColumns("\xE5\xB7\xA5", 4), "\xE5\xB7\xA5  ");
}
