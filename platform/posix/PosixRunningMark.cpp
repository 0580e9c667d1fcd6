// No mark: the package manager replaces and removes files of running programs.
#include "platform/RunningMark.h"

namespace platform {

RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;

} // namespace platform
