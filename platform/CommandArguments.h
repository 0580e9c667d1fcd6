#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, as UTF-8. On Windows they are the system's own UTF-16
// command line, not `argv`, which the C runtime has put into the ANSI code page, where a letter
// outside it is already replaced. None, with `error` naming the argument, when one cannot be
// UTF-8 (half of a UTF-16 surrogate pair): such a name is refused, never replaced by another.
std::optional<std::vector<std::string>> commandArguments(int argc, char** argv, std::string& error);

} // namespace platform
