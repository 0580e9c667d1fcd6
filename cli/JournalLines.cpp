#include "cli/JournalLines.h"

namespace cli {

std::string journalLines(std::string_view text, Priority priority)
{
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string lines = prefix;
    for (char c : text) {
        lines += c;
        if (c == '\n')
            lines += prefix;
    }
    return lines;
}

} // namespace cli
