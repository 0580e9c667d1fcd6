#include "platform/win32/Win32PipeFiles.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::win32 {
namespace {

// Cancels what the system still holds of `block` and waits, at most `boundMs`, for it to end.
// True once the system has let go of the block and of the memory it names.
bool cancelAndAwait(HANDLE file, OverlappedBlock& block, CancelFunction cancelIo, DWORD boundMs)
{
    if (HasOverlappedIoCompleted(&block.overlapped))
        return true;
    // Fails only when the transfer has ended meanwhile; the check below tells.
    cancelIo(file, &block.overlapped);
    WaitForSingleObject(block.event.get(), boundMs);
    return HasOverlappedIoCompleted(&block.overlapped);
}

} // namespace

bool OverlappedBlock::reserve(std::uint32_t length)
{
    // At least one byte, so that even an empty transfer names memory of its own.
    const std::uint32_t wanted = std::max<std::uint32_t>(length, 1);
    if (wanted <= capacity)
        return true;
    bounce.reset(new (std::nothrow) std::uint8_t[wanted]);
    capacity = bounce ? wanted : 0;
    return bounce != nullptr;
}

OpenFailure openFailureFor(DWORD error) { return error == ERROR_BUSY ? OpenFailure::Busy : OpenFailure::Other; }

Win32PipeRequest::Win32PipeRequest(HANDLE file, UniqueHandle event, CancelFunction cancelIo, DWORD cancelBound)
    : file_(file), cancelIo_(cancelIo), cancelBound_(cancelBound), block_(std::make_unique<OverlappedBlock>())
{
    block_->event = std::move(event);
    block_->overlapped.hEvent = block_->event.get();
}

Win32PipeRequest::~Win32PipeRequest()
{
    cancel();
    if (held())
        static_cast<void>(block_.release()); // the system may still write it: never free it under it
}

bool Win32PipeRequest::held() const
{
    return handBack_.submitted() && !HasOverlappedIoCompleted(&block_->overlapped);
}

bool Win32PipeRequest::prepare(std::uint32_t length)
{
    if (!handBack_.begin(length, held()))
        return false;
    HANDLE event = block_->event.get();
    block_->overlapped = OVERLAPPED{};
    block_->overlapped.hEvent = event;
    return block_->reserve(length);
}

// A transfer that completed at once has still filled the block and set the event, so it goes on
// exactly like one left pending; only a refused submission is "not started".
bool Win32PipeRequest::started(BOOL completedAtOnce, std::uint8_t* readInto)
{
    const DWORD error = completedAtOnce ? ERROR_SUCCESS : GetLastError();
    const bool pending = completedAtOnce || error == ERROR_IO_PENDING;
    status_ = pending ? TransferStatus::Pending : win32::transferStatusOf(error);
    if (status_ == TransferStatus::DeviceGone)
        status_ = TransferStatus::NoDevice;
    return handBack_.started(pending, readInto);
}

bool Win32PipeRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    if (!prepare(length))
        return false;
    return started(ReadFile(file_, block_->bounce.get(), length, nullptr, &block_->overlapped), buffer);
}

bool Win32PipeRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    if (!prepare(length))
        return false;
    if (length > 0)
        std::memcpy(block_->bounce.get(), buffer, length);
    return started(WriteFile(file_, block_->bounce.get(), length, nullptr, &block_->overlapped), nullptr);
}

PipeRequest::WaitOutcome Win32PipeRequest::wait(std::uint32_t timeoutMs)
{
    // INFINITE would be a wait without end.
    switch (WaitForSingleObject(block_->event.get(), std::min<DWORD>(timeoutMs, INFINITE - 1))) {
    case WAIT_OBJECT_0:
        return WaitOutcome::Signalled;
    case WAIT_TIMEOUT:
        return WaitOutcome::TimedOut;
    default:
        return WaitOutcome::Failed;
    }
}

std::optional<std::uint32_t> Win32PipeRequest::result()
{
    DWORD moved = 0;
    if (!handBack_.reportable())
        return std::nullopt;
    if (!GetOverlappedResult(file_, &block_->overlapped, &moved, FALSE)) {
        status_ = win32::transferStatusOf(GetLastError());
        return std::nullopt;
    }
    status_ = TransferStatus::Completed;
    return handBack_.handBack(moved, block_->bounce.get());
}

void Win32PipeRequest::cancel()
{
    if (handBack_.giveUp() && held())
        cancelAndAwait(file_, *block_, cancelIo_, cancelBound_);
}

std::unique_ptr<PipeRequest> Win32PipeFile::createRequest()
{
    // Auto-reset, not signalled, unnamed, default security.
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event.valid())
        return nullptr;
    return std::make_unique<Win32PipeRequest>(file_.get(), std::move(event));
}

bool Win32PipeFile::control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength)
{
    auto block = std::make_unique<OverlappedBlock>();
    block->event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!block->event.valid())
        return false;
    block->overlapped.hEvent = block->event.get();

    // The system reads the input from the block's own memory, which outlives a request that
    // does not end.
    if (!block->reserve(inputLength))
        return false;
    if (inputLength > 0)
        std::memcpy(block->bounce.get(), input, inputLength);
    DWORD returned = 0;
    if (DeviceIoControl(file_.get(), code, block->bounce.get(), inputLength, nullptr, 0, &returned, &block->overlapped))
        return true;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(block->event.get(), controlBoundMs) != WAIT_OBJECT_0 &&
        !cancelAndAwait(file_.get(), *block, &CancelIoEx, cancelBoundMs)) {
        static_cast<void>(block.release()); // still held by the system
        return false;
    }
    return GetOverlappedResult(file_.get(), &block->overlapped, &returned, FALSE) != FALSE;
}

PipeOpenResult Win32PipeFiles::open(const std::string& name)
{
    // The system takes the name up to its first NUL: a name holding one would open another file.
    if (name.find('\0') != std::string::npos)
        return {nullptr, OpenFailure::Other};
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {nullptr, openFailureFor(GetLastError())};
    return {std::make_unique<Win32PipeFile>(UniqueHandle(file)), OpenFailure::None};
}

} // namespace platform::win32
