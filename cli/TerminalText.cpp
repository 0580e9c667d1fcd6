#include "cli/TerminalText.h"

#include "cli/DeviceText.h"

#include <algorithm>
#include <iterator>

namespace cli {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters a terminal draws over the one before: combining marks, variation selectors and the
// zero-width joiners and spaces.
constexpr Range zeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200D}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, and the emoji drawn two cells wide.
constexpr Range doubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t c)
{
    const Range* after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                          [](char32_t value, const Range& range) { return value < range.first; });
    return after != std::begin(ranges) && c <= std::prev(after)->last;
}

// The cells a step takes; a byte that is no character takes one, as its escape starts there.
std::size_t cellsOf(const Utf8Step& step)
{
    if (!step.valid)
        return 1;
    if (within(zeroWidth, step.character))
        return 0;
    return within(doubleWidth, step.character) ? 2 : 1;
}

} // namespace

std::size_t columnsOf(std::string_view text)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        columns += cellsOf(step);
        at += step.length;
    }
    return columns;
}

std::string cutToColumns(std::string_view text, std::size_t columns)
{
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        if (taken + cellsOf(step) > columns)
            return std::string(text.substr(0, at));
        taken += cellsOf(step);
        at += step.length;
    }
    return std::string(text);
}

std::string padToColumns(std::string text, std::size_t columns)
{
    const std::size_t has = columnsOf(text);
    if (has < columns)
        text.append(columns - has, ' ');
    return text;
}

std::size_t linesTaken(std::size_t drawnColumns, int width)
{
    // A width of zero or less counts as one line, which also keeps the division below from a zero
    // divisor.
    if (width <= 0 || drawnColumns <= static_cast<std::size_t>(width))
        return 1;
    // Rounds up: 200 columns on a terminal 80 wide give 279 / 80, which is 3 lines.
    return (drawnColumns + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width);
}

} // namespace cli
