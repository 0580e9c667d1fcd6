#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint32_t imageMagic = 0xCAFEF00Du;
inline constexpr std::size_t imageHeaderSize = 64;

// The 64-byte little-endian header at the start of every firmware image; the loader reports a
// copy of the installed one.
struct ImageHeader {
    std::uint32_t magic = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t payloadChecksum = 0;
    std::uint32_t formatVersion = 0;
    std::uint16_t versionMajor = 0;
    std::uint16_t versionMinor = 0;
    std::array<std::uint8_t, 40> buildText{}; // ASCII up to the first zero byte; the rest is anything
};

// Decodes the first 64 bytes of `bytes` (at least imageHeaderSize of them).
ImageHeader decodeImageHeader(const std::uint8_t* bytes);
// The 64 bytes of `header`, little-endian.
std::array<std::uint8_t, imageHeaderSize> encodeImageHeader(const ImageHeader& header);

// True when the image is at least 64 bytes long and starts with the magic number.
bool imageIsValid(const std::uint8_t* image, std::uint32_t length);

// "2.14 - Build: 2012100404.16304": the version and the build text up to its first zero byte.
std::string versionDescription(const ImageHeader& header);

// A firmware version as the images and their release notes write it.
struct FirmwareVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    friend auto operator<=>(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// "2.14" -> 2, 14: two decimal numbers of 0 to 65535 with a dot between them and nothing else.
std::optional<FirmwareVersion> parseFirmwareVersion(std::string_view text);
