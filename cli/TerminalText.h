#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The columns (cells) a text takes on a terminal: two for a wide character (CJK, most emoji), none
// for a combining mark, one for the rest and for a byte that is not UTF-8.
std::size_t columnsOf(std::string_view text);

// `text` cut to at most `columns` columns, never inside a character (a wide one that would only
// half fit is left out).
std::string cutToColumns(std::string_view text, std::size_t columns);

// `text` padded with spaces to `columns` columns; a longer text is left as it is.
std::string padToColumns(std::string text, std::size_t columns);

// The lines that text drawn `drawnColumns` wide takes now the terminal is `width` columns wide:
// terminals that reflow their lines on a resize break a longer line into several.
std::size_t linesTaken(std::size_t drawnColumns, int width);

} // namespace cli
