/*
 * Makes arbitrary bytes fit to show by walking them one UTF-8 step at a time. shownText takes each
 * step from utf8StepAt, asks mustBeEscaped about its character, then copies or escapes its bytes.
 * A step is at least one byte long, so the walk ends on any input.
 */
#include "cli/DeviceText.h"

#include <cstdio>

namespace cli {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

// `at` must lie inside the text, since its byte is read unchecked.
Utf8Step utf8StepAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t character = 0;
    char32_t lowest = 0;
    // C0 and C1 are left out: they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return {};
    }
    // Must precede the loop, which would otherwise read past the end.
    if (text.size() - at < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!continuation(byte))
            return {};
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        character = (character << 6) | (byte & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong.
    if (character < lowest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return {};
    return {character, length, true};
}

bool mustBeEscaped(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character <= 0x9F) || character == 0x061C ||
           character == 0x200E || character == 0x200F || (character >= 0x2028 && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

std::string shownText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        if (step.valid && !mustBeEscaped(step.character)) {
            shown.append(text, at, step.length);
        } else {
            for (std::size_t i = 0; i < step.length; ++i) {
                // Backslash, x, two digits and the terminating null.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at + i]));
                shown += escaped;
            }
        }
        at += step.length;
    }
    return shown;
}

} // namespace cli
