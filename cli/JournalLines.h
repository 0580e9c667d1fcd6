#pragma once

#include <string>
#include <string_view>

namespace cli {

// How much a line matters, as syslog numbers it: what `journalctl -p` chooses by.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// `text` for a stream that is the journal: every line of it starting with its priority as
// "<N>", which the journal takes off and keeps as the entry's priority.
std::string journalLines(std::string_view text, Priority priority);

} // namespace cli
