#include "tools/quorvex-image/FileBytes.h"

#include "tools/quorvex-image/ToolError.h"

#include <fstream>
#include <iterator>

std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError("cannot open " + path);
    try {
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        if (!in.bad())
            return bytes;
    } catch (const std::ios_base::failure&) {
        // A directory, for one, opens but fails on the first read; the stream library throws.
    }
    throw ToolError("cannot read " + path);
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw ToolError("cannot create " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw ToolError("cannot write " + path);
}
