#pragma once

#include "platform/PipeFiles.h"
#include "platform/RequestHandBack.h"
#include "platform/win32/UniqueHandle.h"

#include <memory>

namespace platform::win32 {

// How long a cancelled transfer, or a control request, may take to end before it is given up.
inline constexpr DWORD cancelBoundMs = 5000;
inline constexpr DWORD controlBoundMs = 5000;

// An overlapped request block, the event it owns and the memory the system reads or writes.
// Kept on the heap so that, in the rare case the system still holds it when its owner goes, it
// can be left to the system instead of freed; the caller's buffers are never handed over.
struct OverlappedBlock {
    OVERLAPPED overlapped{};
    UniqueHandle event;
    std::unique_ptr<std::uint8_t[]> bounce;
    std::uint32_t capacity = 0;

    // Room for `length` bytes; grown only for a longer transfer than any before. False when the
    // memory cannot be had.
    bool reserve(std::uint32_t length);
};

// The failure an unopened pipe file reports for the system's last error.
OpenFailure openFailureFor(DWORD error);

// How an outstanding transfer is cancelled: CancelIoEx, or a stand-in in tests.
using CancelFunction = BOOL(WINAPI*)(HANDLE file, LPOVERLAPPED overlapped);

// Overlapped ReadFile/WriteFile on one pipe file with one auto-reset event.
class Win32PipeRequest final : public PipeRequest {
public:
    // `file` must stay open for the life of the request.
    Win32PipeRequest(HANDLE file, UniqueHandle event, CancelFunction cancelIo = &CancelIoEx,
                     DWORD cancelBound = cancelBoundMs);
    ~Win32PipeRequest() override;
    Win32PipeRequest(const Win32PipeRequest&) = delete;
    Win32PipeRequest& operator=(const Win32PipeRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;
    TransferStatus status() const override { return status_; }

    // True while the system still holds the last transfer (and the block's memory).
    bool held() const;

private:
    bool prepare(std::uint32_t length);
    bool started(BOOL completedAtOnce, std::uint8_t* readInto);

    HANDLE file_;
    CancelFunction cancelIo_;
    DWORD cancelBound_;
    std::unique_ptr<OverlappedBlock> block_;
    RequestHandBack handBack_;
    TransferStatus status_ = TransferStatus::Failed;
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
