#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` (8-bit, taken as Latin-1) as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

} // namespace cli
