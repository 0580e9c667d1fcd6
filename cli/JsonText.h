#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` (bytes meant as UTF-8) as a JSON string literal, quotes included, that every JSON reader
// takes: well-formed UTF-8 stays as it is; the quote, the backslash and every character that
// mustBeEscaped (DeviceText.h) are escaped; each byte of an ill-formed sequence becomes \ufffd,
// the replacement character, since JSON has no way to carry a byte that is not text.
std::string jsonString(std::string_view text);

} // namespace cli
