#include "firmware/ImageHeader.h"

#include <algorithm>

namespace {

// Fields are assembled byte by byte so the result does not depend on the host's byte order or on
// the alignment of the buffer.
std::uint32_t readWord(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t readHalfword(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void writeWord(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void writeHalfword(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

ImageHeader decodeImageHeader(const std::uint8_t* bytes)
{
    ImageHeader header;
    header.magic = readWord(bytes);
    header.headerSize = readWord(bytes + 4);
    header.payloadLength = readWord(bytes + 8);
    header.payloadChecksum = readWord(bytes + 12);
    header.formatVersion = readWord(bytes + 16);
    header.versionMajor = readHalfword(bytes + 20);
    header.versionMinor = readHalfword(bytes + 22);
    std::copy_n(bytes + 24, header.buildText.size(), header.buildText.begin());
    return header;
}

std::array<std::uint8_t, imageHeaderSize> encodeImageHeader(const ImageHeader& header)
{
    std::array<std::uint8_t, imageHeaderSize> bytes{};
    writeWord(bytes.data(), header.magic);
    writeWord(bytes.data() + 4, header.headerSize);
    writeWord(bytes.data() + 8, header.payloadLength);
    writeWord(bytes.data() + 12, header.payloadChecksum);
    writeWord(bytes.data() + 16, header.formatVersion);
    writeHalfword(bytes.data() + 20, header.versionMajor);
    writeHalfword(bytes.data() + 22, header.versionMinor);
    std::copy(header.buildText.begin(), header.buildText.end(), bytes.begin() + 24);
    return bytes;
}

bool imageIsValid(const std::uint8_t* image, std::uint32_t length)
{
    return image != nullptr && length >= imageHeaderSize && readWord(image) == imageMagic;
}

std::string versionDescription(const ImageHeader& header)
{
    const auto textEnd = std::find(header.buildText.begin(), header.buildText.end(), 0);
    std::string description = std::to_string(header.versionMajor) + '.'
        + std::to_string(header.versionMinor) + " - ";
    description.append(header.buildText.begin(), textEnd);
    return description;
}
