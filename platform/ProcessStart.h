#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// When the running process `pid` started, in milliseconds since 1970-01-01 UTC; none when no such
// process runs or the system does not tell. A number the system hands out again names the newer
// process, so a record that names a process by number can be checked against this: a process that
// started after the record was written is not the one it names.
std::optional<std::int64_t> processStartMs(std::int64_t pid);

} // namespace platform
