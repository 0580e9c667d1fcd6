#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The columns a text takes on a terminal: one per character (UTF-8 continuation bytes take none).
std::size_t columnsOf(std::string_view text);

// `text` cut to at most `columns` columns, never inside a character.
std::string cutToColumns(std::string_view text, std::size_t columns);

// `text` padded with spaces to `columns` columns; a longer text is left as it is.
std::string padToColumns(std::string text, std::size_t columns);

// The lines that text drawn `drawnColumns` wide takes now the terminal is `width` columns wide:
// terminals that reflow their lines on a resize break a longer line into several.
std::size_t linesTaken(std::size_t drawnColumns, int width);

} // namespace cli
