// Appends and replacements flushed to the disk with FlushFileBuffers; a replacement is moved into
// place with the move written through.
#include "platform/DurableFile.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace platform {
namespace {

using win32::UniqueHandle;

bool writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

class Win32AppendFile final : public AppendFile {
public:
    Win32AppendFile(UniqueHandle file, unsigned long long length) : file_(std::move(file)), length_(length) {}

    bool append(std::string_view bytes) override
    {
        // Opened for appending only: every write goes to the end in one piece.
        return writeAll(file_.get(), bytes) && FlushFileBuffers(file_.get());
    }
    unsigned long long lengthAtOpen() const override { return length_; }

private:
    UniqueHandle file_;
    unsigned long long length_;
};

} // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error)
{
    UniqueHandle file(CreateFileW(win32::wideText(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = win32::errorText(GetLastError());
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        error = win32::errorText(GetLastError());
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(std::move(file), static_cast<unsigned long long>(size.QuadPart));
}

bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error)
{
    const std::wstring target = win32::wideText(path);
    const std::wstring temporary = target + L".new-" + std::to_wstring(GetCurrentProcessId());
    {
        UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            error = win32::errorText(GetLastError());
            return false;
        }
        if (!writeAll(file.get(), content) || !FlushFileBuffers(file.get())) {
            error = win32::errorText(GetLastError());
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = win32::errorText(GetLastError());
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
