#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Texts that come from a probe or the system (serial numbers, device paths, build texts) are
// bytes, meant as UTF-8, and may hold anything. These two helpers read them and tell which
// characters must never reach a terminal or a JSON reader as they are.

// One step through a text: the character at `at` and the bytes it takes. A byte that does not
// start a well-formed UTF-8 sequence (a stray continuation byte, an overlong form, a surrogate,
// a code above U+10FFFF, a sequence cut short) is a step of its own, not valid.
struct Utf8Step {
    char32_t character = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step utf8StepAt(std::string_view text, std::size_t at);

// Control characters (U+0000 to U+001F, U+007F to U+009F), the line and paragraph separators,
// and the marks that reorder text on terminals that lay out right-to-left scripts.
bool mustBeEscaped(char32_t character);

// `text` as a terminal may show it: characters as they are, except that every byte of an
// escaped character or of an ill-formed sequence is written \xHH (lower-case hexadecimal).
std::string shownText(std::string_view text);

} // namespace cli
