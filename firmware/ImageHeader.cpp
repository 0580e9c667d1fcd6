/*
 * Converts firmware image headers between their 64 stored bytes and ImageHeader, and handles
 * version text. Decoding and encoding use the same fixed offsets, so a change to one must be
 * mirrored in the other. Decoding does not check the magic number; imageIsValid does that
 * separately.
 */
#include "firmware/ImageHeader.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <charconv>

ImageHeader decodeImageHeader(const std::uint8_t* bytes)
{
    const std::span<const std::uint8_t> fields(bytes, imageHeaderSize);
    ImageHeader header;
    header.magic = loadLe32(fields, 0);
    header.headerSize = loadLe32(fields, 4);
    header.payloadLength = loadLe32(fields, 8);
    header.payloadChecksum = loadLe32(fields, 12);
    header.formatVersion = loadLe32(fields, 16);
    header.versionMajor = loadLe16(fields, 20);
    header.versionMinor = loadLe16(fields, 22);
    std::copy_n(bytes + 24, header.buildText.size(), header.buildText.begin());
    return header;
}

std::array<std::uint8_t, imageHeaderSize> encodeImageHeader(const ImageHeader& header)
{
    std::array<std::uint8_t, imageHeaderSize> bytes{};
    storeLe32(bytes, 0, header.magic);
    storeLe32(bytes, 4, header.headerSize);
    storeLe32(bytes, 8, header.payloadLength);
    storeLe32(bytes, 12, header.payloadChecksum);
    storeLe32(bytes, 16, header.formatVersion);
    storeLe16(bytes, 20, header.versionMajor);
    storeLe16(bytes, 22, header.versionMinor);
    // The 40 text bytes from offset 24 fill the array exactly to 64. They are copied whole,
    // including whatever follows the first zero.
    std::copy(header.buildText.begin(), header.buildText.end(), bytes.begin() + 24);
    return bytes;
}

bool imageIsValid(const std::uint8_t* image, std::uint32_t length)
{
    // The null and length tests must come first, since they guard the four-byte read.
    return image != nullptr && length >= imageHeaderSize && loadLe32({image, imageHeaderSize}) == imageMagic;
}

std::string versionDescription(const ImageHeader& header)
{
    // Text filling all 40 bytes has no zero; the search then yields the end and the whole array is
    // used.
    const auto textEnd = std::find(header.buildText.begin(), header.buildText.end(), 0);
    std::string description = std::to_string(header.versionMajor) + '.'
        + std::to_string(header.versionMinor) + " - ";
    description.append(header.buildText.begin(), textEnd);
    return description;
}

std::optional<FirmwareVersion> parseFirmwareVersion(std::string_view text)
{
    // std::from_chars takes no sign or blank for an unsigned number; a prefix it reads must be all.
    const std::size_t dot = text.find('.');
    if (dot == 0 || dot == std::string_view::npos)
        return std::nullopt;
    FirmwareVersion version;
    const char* const middle = text.data() + dot;
    const char* const end = text.data() + text.size();
    const auto [majorEnd, majorError] = std::from_chars(text.data(), middle, version.major);
    const auto [minorEnd, minorError] = std::from_chars(middle + 1, end, version.minor);
    // Comparing the end pointers rejects leftovers: in "1.2.3" the minor number stops at the
    // second dot. "2." fails for lack of digits, and "70000.1" because it overflows 16 bits.
    if (majorError != std::errc() || majorEnd != middle || minorError != std::errc() || minorEnd != end)
        return std::nullopt;
    return version;
}
