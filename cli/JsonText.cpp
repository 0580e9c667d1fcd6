/*
 * Builds the literal in one pass: utf8StepAt decodes the character at each position, and the chain
 * picks a short escape, a numeric one or the unchanged bytes.
 */
#include "cli/JsonText.h"

#include "cli/DeviceText.h"

#include <cstdio>

namespace cli {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        if (!step.valid) {
            out += "\\ufffd";
        } else if (step.character == '"') {
            out += "\\\"";
        } else if (step.character == '\\') {
            out += "\\\\";
        } else if (step.character == '\n') {
            out += "\\n";
        } else if (step.character == '\r') {
            out += "\\r";
        } else if (step.character == '\t') {
            out += "\\t";
        } else if (mustBeEscaped(step.character)) {
            // Every character mustBeEscaped names lies below U+FFFF: one escape each.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(step.character));
            out += escaped;
        } else {
            out.append(text, at, step.length);
        }
        // An ill-formed step moves on by its own length too, so the loop ends only because
        // utf8StepAt gives a length above zero.
        at += step.length;
    }
    return out + "\"";
}

} // namespace cli
