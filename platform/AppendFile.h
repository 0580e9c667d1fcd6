#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file that records are appended to, such as a log a line takes in turn: opened for appending,
// created when missing, and written without a buffer, each record in one system write, so a
// record is never split between the program's buffer and the file. A write that fails tells the
// system's reason and never raises a signal (no SIGPIPE from a FIFO whose reader left, no SIGXFSZ
// past the file-size limit). A FIFO is opened without waiting: with no reader it is refused.
class AppendFile {
public:
    // Written: each record is in the file once append() returns. OnDisk: flushed to the disk too
    // (a regular file's), so a power cut loses none that was reported written.
    enum class Durability { Written, OnDisk };

    // The file, or null with `error` set to the system's reason. With `emptyFirst` a file that
    // exists is emptied at the open (a file that starts anew, such as a capture).
    static std::unique_ptr<AppendFile> open(const std::string& path, std::string& error,
                                            Durability durability = Durability::Written, bool emptyFirst = false);

    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Whether the file held something that did not end in a newline when it was opened.
    bool endedMidLine() const { return endedMidLine_; }
    // The file's length when it was opened: 0 for a new or empty file (or one that is no disk file).
    unsigned long long lengthAtOpen() const { return lengthAtOpen_; }

    // Writes `record` whole; empty on success, else the system's reason.
    std::string append(std::string_view record);

private:
    AppendFile() = default;

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool endedMidLine_ = false;
    bool flushToDisk_ = false;
    unsigned long long lengthAtOpen_ = 0;
};

} // namespace platform
