// Replacements flushed to the disk with FlushFileBuffers, moved into place with the move
// written through.
#include "platform/DurableFile.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace platform {
namespace {

using win32::UniqueHandle;

bool writeAll(HANDLE file, std::string_view bytes)
{
    // One call may take fewer bytes than asked, so the rest is offered again. A successful write
    // of zero bytes counts as failure, or the loop might never end. Empty content succeeds without
    // a write.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}


} // namespace


bool canReplaceFile(const std::string& path, std::string& error)
{
    const std::wstring target = win32::wideText(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = win32::errorText(ERROR_DIRECTORY);
        return false;
    }
    const std::wstring temporary = target + L".new-" + std::to_wstring(GetCurrentProcessId());
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file.valid()) {
        error = win32::errorText(GetLastError());
        return false;
    }
    return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error)
{
    const std::wstring target = win32::wideText(path);
    // Beside the target, so the move stays in one folder; process 1234 writes "a.txt" to
    // "a.txt.new-1234".
    const std::wstring temporary = target + L".new-" + std::to_wstring(GetCurrentProcessId());
    {
        // Opened without sharing, so the inner block must close it before the move.
        UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            error = win32::errorText(GetLastError());
            return false;
        }
        if (!writeAll(file.get(), content) || !FlushFileBuffers(file.get())) {
            // Read first, because closing and deleting can change the last error.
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
