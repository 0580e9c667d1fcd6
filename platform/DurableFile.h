#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file that records are appended to so that a power cut loses none that was reported written:
// each append is one write at the end of the file, then flushed to the disk.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    // Appends `bytes` whole and flushes them to the disk; false when either failed.
    virtual bool append(std::string_view bytes) = 0;
    // The file's length when it was opened: 0 for a new or empty file.
    virtual unsigned long long lengthAtOpen() const = 0;
};

// Opens `path` for appending, creating it when missing; null with `error` filled on failure.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error);

// Replaces the file at `path` with `content` so that a reader, or the disk after a power cut,
// sees the old file or the new one, never a part: written to a new file beside it, flushed,
// renamed over it. False with `error` filled on failure (the old file is then left as it was).
bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error);

} // namespace platform
