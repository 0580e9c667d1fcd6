// A POSIX system starts every program directly: a script's interpreter gets its arguments as they are.
#include "platform/Processes.h"

namespace platform {

std::string programRefusal(const std::string&) { return {}; }

} // namespace platform
