#pragma once

#include "platform/win32/Win32Api.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// Whether two names are the same to the system, which ignores case in file and variable names.
inline bool sameIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// UTF-8 as the system's UTF-16; a byte that is not UTF-8 becomes the replacement character.
inline std::wstring wideText(std::string_view text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// UTF-8 as UTF-16 for a name the system must find exactly, such as a file's: none when the text
// is not UTF-8, since a replaced character would name another file.
inline std::optional<std::wstring> exactWideText(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// UTF-16 from the system as UTF-8: none when it holds half of a surrogate pair, which no UTF-8
// text can carry.
inline std::optional<std::string> utf8Text(std::wstring_view wide)
{
    if (wide.empty())
        return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

// What the system says about error `code`, in its words (without the closing full stop), or
// "system error N" where it has none.
inline std::string errorText(DWORD code)
{
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::optional<std::string> text;
    if (message) {
        while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' ||
                              message[length - 1] == L'.' || message[length - 1] == L' '))
            --length;
        if (length > 0)
            text = utf8Text(std::wstring_view(message, length));
        LocalFree(message);
    }
    if (!text || text->empty())
        return "system error " + std::to_string(code);
    return *text;
}

} // namespace platform::win32
