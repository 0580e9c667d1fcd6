#pragma once

#include <string>
#include <string_view>

// Lower case for the letters A to Z only: Windows compares device and service identifiers
// without regard to case, whatever the user's locale.
inline std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}
