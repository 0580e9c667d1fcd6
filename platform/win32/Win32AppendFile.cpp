// The append file and the console's width on Windows.
#include "platform/AppendFile.h"
#include "platform/TerminalWidth.h"
#include "platform/win32/Win32Api.h"
#include "platform/win32/WideText.h"

namespace platform {
namespace {

std::string reason(DWORD error)
{
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        --length;
    if (length == 0)
        return "system error " + std::to_string(error);
    return std::string(text, length);
}

// Cuts the last `length` bytes off the file: a record cut short. The appending handle may not
// set the file's end, so a handle of its own to the same file does.
void takeBack(HANDLE handle, std::size_t length)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < static_cast<LONGLONG>(length))
        return;
    HANDLE writer = ReOpenFile(handle, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (writer == INVALID_HANDLE_VALUE)
        return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size.QuadPart - static_cast<LONGLONG>(length);
    SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end);
    CloseHandle(writer);
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, std::string& error, Durability durability)
{
    // Appending only: every write goes to the end, whoever else writes the file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const std::wstring widePath = win32::wideText(path);
    HANDLE handle = CreateFileW(widePath.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool readable = handle != INVALID_HANDLE_VALUE;
    if (!readable)
        handle = CreateFileW(widePath.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = reason(GetLastError());
        return nullptr;
    }
    std::unique_ptr<AppendFile> file(new AppendFile);
    file->handle_ = handle;
    const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
    file->diskFile_ = onDisk;
    file->flushToDisk_ = durability == Durability::OnDisk && onDisk;
    LARGE_INTEGER size{};
    if (onDisk && GetFileSizeEx(handle, &size))
        file->lengthAtOpen_ = static_cast<unsigned long long>(size.QuadPart);
    if (readable && onDisk && size.QuadPart > 0) {
        LARGE_INTEGER last{};
        last.QuadPart = size.QuadPart - 1;
        char byte = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(handle, last, nullptr, FILE_BEGIN) && ReadFile(handle, &byte, 1, &got, nullptr) && got == 1)
            file->endedMidLine_ = byte != '\n';
    }
    return file;
}

AppendFile::~AppendFile()
{
    if (handle_)
        CloseHandle(handle_);
}

// Opened without FILE_SHARE_DELETE: nobody renames the file away while it is open here.
AppendFile::Followed AppendFile::followPath(std::string&) { return Followed::Same; }

std::string AppendFile::append(std::string_view record)
{
    std::size_t done = 0;
    while (done < record.size()) {
        DWORD wrote = 0;
        const auto count = static_cast<DWORD>(record.size() - done);
        const bool written = WriteFile(handle_, record.data() + done, count, &wrote, nullptr);
        done += wrote;
        if (!written || wrote == 0) {
            const DWORD failure = written ? ERROR_WRITE_FAULT : GetLastError();
            if (done > 0 && diskFile_)
                takeBack(handle_, done);
            return reason(failure);
        }
    }
    if (flushToDisk_ && !FlushFileBuffers(handle_))
        return reason(GetLastError());
    return {};
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int terminalRows()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

} // namespace platform
