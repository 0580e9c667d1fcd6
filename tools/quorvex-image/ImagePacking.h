#pragma once

#include "firmware/ImageHeader.h"

#include <cstdint>
#include <string_view>
#include <vector>

// "2.14" -> 2, 14. Raises ToolError unless the text is <major>.<minor>, each 0 to 65535.
FirmwareVersion parseVersion(std::string_view text);

// "0xCD" or "205". Raises ToolError unless the value is 0 to 255.
std::uint8_t parseFillerByte(std::string_view text);

// Header (magic, size 64, payload length and checksum, format 1, version, build text with
// `filler` after its zero byte) followed by the payload. Raises ToolError for a build text that
// is not printable ASCII or leaves no room for its zero byte, or a payload too long to describe.
std::vector<std::uint8_t> packImage(const std::vector<std::uint8_t>& payload, FirmwareVersion version,
                                    std::string_view buildText, std::uint8_t filler);
