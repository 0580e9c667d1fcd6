#pragma once

#include "platform/win32/Win32Api.h"

#include <string>
#include <string_view>

namespace platform::win32 {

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

inline std::string errorText(DWORD code) { return "system error " + std::to_string(code); }

} // namespace platform::win32
