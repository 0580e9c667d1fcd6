#pragma once

#include "platform/PipeFiles.h"
#include "platform/win32/UniqueHandle.h"

namespace platform::win32 {

// How long a cancelled transfer, or a control request, may take to end before it is given up.
inline constexpr DWORD cancelBoundMs = 5000;
inline constexpr DWORD controlBoundMs = 5000;

// An overlapped request block and the event it owns. Kept on the heap so that, in the rare case
// the system still holds it when its owner goes, it can be left to the system instead of freed.
struct OverlappedBlock {
    OVERLAPPED overlapped{};
    UniqueHandle event;
};

// The failure an unopened pipe file reports for the system's last error.
OpenFailure openFailureFor(DWORD error);

// Overlapped ReadFile/WriteFile on one pipe file with one auto-reset event.
class Win32PipeRequest final : public PipeRequest {
public:
    // `file` must stay open for the life of the request.
    Win32PipeRequest(HANDLE file, UniqueHandle event);
    ~Win32PipeRequest() override;
    Win32PipeRequest(const Win32PipeRequest&) = delete;
    Win32PipeRequest& operator=(const Win32PipeRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;

    // True while the system still holds the last transfer (and its buffer).
    bool held() const;

private:
    bool prepare();
    bool started(BOOL completedAtOnce);

    HANDLE file_;
    std::unique_ptr<OverlappedBlock> block_;
    bool started_ = false;
};

// A pipe file opened for overlapped I/O; closed when destroyed.
class Win32PipeFile final : public PipeFile {
public:
    explicit Win32PipeFile(UniqueHandle file) : file_(std::move(file)) {}

    std::unique_ptr<PipeRequest> createRequest() override;
    // DeviceIoControl with an overlapped block of its own (the file is overlapped), waited for
    // at most controlBoundMs and cancelled when it has not ended by then.
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override;

    HANDLE handle() const { return file_.get(); }

private:
    UniqueHandle file_;
};

class Win32PipeFiles final : public PipeFiles {
public:
    PipeOpenResult open(const std::string& name) override;
};

} // namespace platform::win32
