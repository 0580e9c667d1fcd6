// The append file and the console's width on Windows.
#include "platform/AppendFile.h"
#include "platform/TerminalWidth.h"
#include "platform/win32/Win32Api.h"
#include "platform/win32/WideText.h"

#include <cwctype>
#include <optional>
#include <string_view>

namespace platform {
namespace {

std::string reason(DWORD error) { return win32::errorText(error); }

// The device that `path` names instead of a file, or empty: Windows keeps CON, PRN, AUX, NUL,
// COM1-9 and LPT1-9 (the superscript digits too) in every folder, whatever the extension, and
// the device namespace (\\.\) holds nothing but devices. A record written there would go to a
// port, a printer or the console and be reported written. NUL alone stands for discarding the
// records, as /dev/null does elsewhere.
std::wstring deviceNamed(const std::wstring& path)
{
    if (win32::sameIgnoringCase(path, L"NUL"))
        return {};
    if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
        path[2] == L'.' && (path[3] == L'\\' || path[3] == L'/'))
        return path.substr(4);
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    if (slash == std::wstring::npos && name.size() >= 2 && name[1] == L':')
        name.erase(0, 2); // relative to a drive's current folder
    // The system drops the extension, an alternate stream and the spaces before them.
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (win32::sameIgnoringCase(name, device))
            return name;
    if (name.size() == 4 && (win32::sameIgnoringCase(name.substr(0, 3), L"COM") || win32::sameIgnoringCase(name.substr(0, 3), L"LPT")) &&
        std::wstring_view(L"123456789\u00b9\u00b2\u00b3").find(name[3]) != std::wstring_view::npos)
        return name;
    return {};
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, std::string& error, Durability durability,
                                             bool emptyFirst)
{
    // A file started anew is the program's alone, so writing at its pointer is writing at its end;
    // emptying an existing file takes the write right.
    const DWORD disposition = emptyFirst ? CREATE_ALWAYS : OPEN_ALWAYS;
    const DWORD access = emptyFirst ? FILE_APPEND_DATA | FILE_WRITE_DATA : FILE_APPEND_DATA;
    // Appending only: every write goes to the end, whoever else writes the file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const std::optional<std::wstring> exact = win32::exactWideText(path);
    if (!exact) {
        error = "the name is not UTF-8 text";
        return nullptr;
    }
    const std::wstring& widePath = *exact;
    if (const std::wstring device = deviceNamed(widePath); !device.empty()) {
        error = win32::utf8Text(device).value_or("it") + " is a device on Windows, not a file";
        return nullptr;
    }
    HANDLE handle = CreateFileW(widePath.c_str(), access | FILE_READ_DATA, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool readable = handle != INVALID_HANDLE_VALUE;
    if (!readable)
        handle = CreateFileW(widePath.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = reason(GetLastError());
        return nullptr;
    }
    std::unique_ptr<AppendFile> file(new AppendFile);
    file->handle_ = handle;
    const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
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

std::string AppendFile::append(std::string_view record)
{
    std::size_t done = 0;
    // One call may take only part of the record: after 60 of 100 bytes the next one starts at byte
    // 60.
    while (done < record.size()) {
        DWORD wrote = 0;
        const auto count = static_cast<DWORD>(record.size() - done);
        if (!WriteFile(handle_, record.data() + done, count, &wrote, nullptr))
            return reason(GetLastError());
        // A write that succeeds without taking a byte would repeat forever, and it leaves no error
        // code to report, so a fixed one is used.
        if (wrote == 0)
            return reason(ERROR_WRITE_FAULT);
        done += wrote;
    }
    // Flushed once, after the whole record. An empty result means success.
    if (flushToDisk_ && !FlushFileBuffers(handle_))
        return reason(GetLastError());
    return {};
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // The window's edges are inclusive: columns 0 to 119 make 120. This is the visible part, not
    // the whole screen buffer.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// Zero when standard output is not a console, such as when it is redirected to a file.
int terminalRows()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

} // namespace platform
