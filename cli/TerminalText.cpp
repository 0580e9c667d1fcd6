/*
 * Measures, cuts and pads UTF-8 text by terminal columns, and works out how many lines a drawn
 * text fills after a resize. A column is counted at each byte that does not continue a character.
 */
#include "cli/TerminalText.h"

namespace cli {
namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

std::size_t columnsOf(std::string_view text)
{
    std::size_t columns = 0;
    for (char byte : text)
        if (!continuation(byte))
            ++columns;
    return columns;
}

std::string cutToColumns(std::string_view text, std::size_t columns)
{
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (continuation(text[at]))
            continue;
        // The limit is tested at the first byte of the next character, so the last one kept has
        // all its bytes.
        if (taken == columns)
            return std::string(text.substr(0, at));
        ++taken;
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
