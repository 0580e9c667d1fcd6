#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The file a UTF-8 name names, for the standard library's file streams: on Windows they open it
// through the wide API then, not in the ANSI code page, which would replace a letter outside it.
inline std::filesystem::path filePath(const std::string& name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace platform
