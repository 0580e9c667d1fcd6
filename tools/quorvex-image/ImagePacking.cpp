/*
 * Builds a firmware image in memory from a payload and the values typed for its header. The two
 * parsers turn text into a version and a filler byte, and packImage checks the remaining limits
 * before it fills in the header, encodes it and appends the payload. Bad input ends in a
 * ToolError, so no partly built image is returned.
 */
#include "tools/quorvex-image/ImagePacking.h"

#include "firmware/ImageHeader.h"
#include "loader/MemoryChecksum.h"
#include "tools/quorvex-image/ToolError.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace {

constexpr std::uint32_t currentFormatVersion = 1;

// Digits only, no sign or blanks, and within range; std::from_chars alone accepts a prefix.
bool parseNumber(std::string_view text, int base, unsigned long limit, unsigned long& value)
{
    // Reached for a bare "0x", whose prefix the caller has already cut off.
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // "12x" stops before the end and "300" exceeds a limit of 255; both are refused, as is a
    // number too big for unsigned long.
    return error == std::errc() && stop == end && value <= limit;
}

} // namespace

FirmwareVersion parseVersion(std::string_view text)
{
    if (const std::optional<FirmwareVersion> version = parseFirmwareVersion(text))
        return *version;
    throw ToolError("bad version \"" + std::string(text)
                    + "\": expected <major>.<minor>, each a number from 0 to 65535");
}

std::uint8_t parseFillerByte(std::string_view text)
{
    unsigned long value = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // from_chars does not take a 0x prefix itself, so it is removed first: "0xCD" is read as "CD"
    // in base 16, giving 205.
    if (!parseNumber(hex ? text.substr(2) : text, hex ? 16 : 10, 255, value))
        throw ToolError("bad filler byte \"" + std::string(text) + "\": expected 0 to 255, e.g. 0xCD");
    return static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> packImage(const std::vector<std::uint8_t>& payload, FirmwareVersion version,
                                    std::string_view buildText, std::uint8_t filler)
{
    ImageHeader header;
    // A text exactly as long as the field is refused too, since the zero byte needs a place.
    if (buildText.size() >= header.buildText.size())
        throw ToolError("build text is " + std::to_string(buildText.size())
                        + " characters; at most " + std::to_string(header.buildText.size() - 1)
                        + " fit before its zero byte");
    // This also refuses a zero byte inside the text, which would end it early for a reader.
    if (!std::all_of(buildText.begin(), buildText.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        throw ToolError("build text must be printable ASCII");
    // Subtracting from the maximum avoids a sum that could wrap. It also makes the cast of the
    // payload size below lossless.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max() - imageHeaderSize)
        throw ToolError("payload too long for a 32-bit image length");

    header.magic = imageMagic;
    header.headerSize = imageHeaderSize;
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    header.payloadChecksum = memoryChecksum(payload.data(), payload.size());
    header.formatVersion = currentFormatVersion;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    // The order matters: filler over the whole field, then the text, then its zero byte. "ab" with
    // filler 0xCD becomes 61 62 00 CD CD and so on.
    header.buildText.fill(filler);
    std::transform(buildText.begin(), buildText.end(), header.buildText.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    header.buildText[buildText.size()] = 0;

    const auto headerBytes = encodeImageHeader(header);
    std::vector<std::uint8_t> image(headerBytes.begin(), headerBytes.end());
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}
