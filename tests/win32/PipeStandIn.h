#pragma once

// A stand-in for the probe maker's driver on the real Win32 API: named pipes
// "\\.\pipe\<unique>\PIPE00" and "...\PIPE01" whose server ends a test thread serves. The device
// path handed to the links is "\\.\pipe\<unique>". "PIPE01" is a message pipe, so every write
// the link submits arrives as one message and its length can be seen.

#include "platform/win32/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Every wait of the stand-in ends by this; a test that gets here has failed anyway.
inline constexpr DWORD guardMs = 10000;

class Driver {
public:
    enum class Serves { BothPipes, InPipeOnly, Nothing };

    explicit Driver(Serves serves = Serves::BothPipes);

    const std::string& devicePath() const { return devicePath_; }

    // Server-side operations, each bounded by guardMs; called from the serving thread.
    bool send(const std::vector<std::uint8_t>& bytes);
    // The next message the link wrote on "PIPE01", or none.
    std::optional<std::vector<std::uint8_t>> receiveMessage();
    // True when a client opened "PIPE00" and has closed it again.
    bool inPipeOpenedThenClosed();

private:
    std::string devicePath_;
    platform::win32::UniqueHandle in_;  // server end of "PIPE00"
    platform::win32::UniqueHandle out_; // server end of "PIPE01"
};

// A device path of its own under the named-pipe root, for each stand-in.
std::string uniqueDevicePath();

// Makes a pipe server end for overlapped I/O: one instance, duplex.
platform::win32::UniqueHandle createServerEnd(const std::string& name, bool messages);

// Runs one overlapped operation on `pipe` to its end (bounded by guardMs). The count moved, or
// none with the system's error in `error`.
template <typename Start>
std::optional<DWORD> complete(HANDLE pipe, Start start, DWORD& error)
{
    platform::win32::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD moved = 0;
    if (!start(overlapped)) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return std::nullopt;
        if (WaitForSingleObject(event.get(), guardMs) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            WaitForSingleObject(event.get(), guardMs);
            error = WAIT_TIMEOUT;
            return std::nullopt;
        }
    }
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) {
        error = GetLastError();
        return std::nullopt;
    }
    error = ERROR_SUCCESS;
    return moved;
}

} // namespace standin
