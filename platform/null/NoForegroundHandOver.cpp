#include "platform/ForegroundHandOver.h"

namespace platform {

void allowForegroundFor(std::int64_t) {}

} // namespace platform
