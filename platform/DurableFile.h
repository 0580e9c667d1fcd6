#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `content` so that a reader, or the disk after a power cut,
// sees the old file or the new one, never a part: written to a new file beside it, flushed,
// renamed over it. False with `error` filled on failure (the old file is then left as it was).
bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error);

// Whether replaceFileAtomically could replace `path` now: a new file can be made beside it (and is
// removed again), and `path` is no folder. False with `error` filled when not.
bool canReplaceFile(const std::string& path, std::string& error);

} // namespace platform
