#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A parameterised case's name made from a text that tells it apart, so test listings read as
// the cases do: letters and digits kept, every run of other characters one '_', a byte outside
// ASCII spelled as 'x' and its hexadecimal digits. `whenEmpty` names the empty text.
inline std::string caseNameOf(std::string_view text, std::string_view whenEmpty = "Empty")
{
    if (text.empty())
        return std::string(whenEmpty);
    constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    bool gap = false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (!alnum && byte < 0x80) {
            gap = true;
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        if (alnum) {
            name += c;
        } else {
            name += 'x';
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        }
    }
    if (gap)
        name += '_';
    return name;
}

// The same for a list of words, such as a command line's arguments.
inline std::string caseNameOf(const std::vector<std::string>& words, std::string_view whenEmpty = "Empty")
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return caseNameOf(text, whenEmpty);
}

} // namespace testsupport
