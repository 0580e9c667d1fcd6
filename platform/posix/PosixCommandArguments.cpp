// The arguments as the system passed them: bytes, UTF-8 where the user's locale is.
#include "platform/CommandArguments.h"

namespace platform {

std::optional<std::vector<std::string>> commandArguments(int argc, char** argv, std::string&)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace platform
