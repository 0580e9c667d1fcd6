#include "tools/quorvex-image/FileBytes.h"

#include "platform/FilePath.h"
#include "tools/quorvex-image/ToolError.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

std::vector<std::uint8_t> readFileBytes(const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string& path = name;
    // Opened by the name as given: on Windows through the wide API.
    const fs::path file = platform::filePath(name);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status))
        throw ToolError("cannot open " + path);
    if (!fs::is_regular_file(status))
        throw ToolError(path + " is not a regular file");
    const std::string tooLarge = path + " is larger than 16 MiB";
    if (fs::file_size(file, error) > maxFileBytes && !error)
        throw ToolError(tooLarge);

    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ToolError("cannot open " + path);
    // The size is checked again as the bytes come: the file may have grown since.
    std::vector<std::uint8_t> bytes;
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (bytes.size() + got > maxFileBytes)
            throw ToolError(tooLarge);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (in.bad())
        throw ToolError("cannot read " + path);
    return bytes;
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Into a file of its own beside the output, renamed over it once whole: a full disk leaves
    // neither a partial image nor a cut one where an image was.
    namespace fs = std::filesystem;
    std::error_code error;
    std::random_device random;
    fs::path partial;
    std::string partialName;
    do {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.partial", static_cast<unsigned>(random()));
        partialName = path + suffix;
        partial = platform::filePath(partialName);
    } while (fs::exists(partial, error));
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ToolError("cannot create " + partialName);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(partial, error);
            throw ToolError("cannot write " + path);
        }
    }
    fs::rename(partial, platform::filePath(path), error);
    if (error) {
        fs::remove(partial, error);
        throw ToolError("cannot write " + path);
    }
}
