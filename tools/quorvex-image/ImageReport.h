#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Prints every header field of `image`, its validity and the checksum computed over its payload.
// Returns what disagrees with the header rules (empty when the image is sound). Raises ToolError
// when the image is too short to hold a header.
std::vector<std::string> reportImage(const std::vector<std::uint8_t>& image, std::ostream& out);
