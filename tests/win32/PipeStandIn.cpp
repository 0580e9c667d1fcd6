#include "tests/win32/PipeStandIn.h"

#include <atomic>

namespace standin {

// The process id separates test programs running side by side and the counter separates drivers
// within one: process 4242 gets names ending in "-4242-0", then "-4242-1".
std::string uniqueDevicePath()
{
    static std::atomic<unsigned> next{0};
    return "\\\\.\\pipe\\qv-standin-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++);
}

platform::win32::UniqueHandle createServerEnd(const std::string& name, bool messages)
{
    // Message mode keeps the boundary of each write, while byte mode lets a read take any part of
    // what was sent.
    const DWORD mode = messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    return platform::win32::UniqueHandle(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                          mode | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
}

Driver::Driver(Serves serves) : devicePath_(uniqueDevicePath())
{
    // An end that is not created keeps its empty handle, and a client opening that name finds no
    // pipe.
    if (serves != Serves::Nothing)
        in_ = createServerEnd(devicePath_ + "\\PIPE00", false);
    if (serves == Serves::BothPipes)
        out_ = createServerEnd(devicePath_ + "\\PIPE01", true);
}

bool Driver::send(const std::vector<std::uint8_t>& bytes)
{
    DWORD error = 0;
    std::optional<DWORD> moved = complete(
        in_.get(),
        [&](OVERLAPPED& overlapped) {
            return WriteFile(in_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
        },
        error);
    // An empty optional equals no size, so a failed write gives false even for empty input, and so
    // does a short one.
    return moved == bytes.size();
}

std::optional<std::vector<std::uint8_t>> Driver::receiveMessage()
{
    // Room for 1048576 bytes. A longer message would end the read with ERROR_MORE_DATA and be
    // reported as none, not cut short.
    std::vector<std::uint8_t> message(1 << 20);
    DWORD error = 0;
    std::optional<DWORD> moved = complete(
        out_.get(),
        [&](OVERLAPPED& overlapped) {
            return ReadFile(out_.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped);
        },
        error);
    if (!moved)
        return std::nullopt;
    message.resize(*moved);
    return message;
}

bool Driver::inPipeOpenedThenClosed()
{
    // A pipe still listening has had no client; one whose client came and went says "no data"
    // to a connect and "broken pipe" to a read.
    DWORD error = 0;
    // Only the error matters here, not the count. If no client ever came, the connect stays
    // pending until the guard time and ends as WAIT_TIMEOUT, which the test below turns into
    // false.
    complete(in_.get(), [&](OVERLAPPED& overlapped) { return ConnectNamedPipe(in_.get(), &overlapped); }, error);
    if (error != ERROR_NO_DATA && error != ERROR_PIPE_CONNECTED && error != ERROR_SUCCESS)
        return false;
    std::uint8_t byte = 0;
    // With the client still connected and silent this read runs into the guard time, and with
    // bytes left unread it succeeds; neither counts as closed.
    complete(in_.get(), [&](OVERLAPPED& overlapped) { return ReadFile(in_.get(), &byte, 1, nullptr, &overlapped); },
             error);
    return error == ERROR_BROKEN_PIPE;
}

} // namespace standin
