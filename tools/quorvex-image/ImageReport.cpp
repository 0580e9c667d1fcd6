/*
 * Prints a readable report of a firmware image and collects the ways its header disagrees with its
 * contents. The header is decoded once; its fields, the validity result and a freshly computed
 * checksum are printed through the same two-column helper. Only an image whose size rules out a
 * report raises an error. Other faults are returned as sentences after the whole report is out, so
 * one run shows them all.
 */
#include "tools/quorvex-image/ImageReport.h"

#include "firmware/ImageHeader.h"
#include "loader/MemoryChecksum.h"
#include "tools/quorvex-image/ToolError.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    // The width comes from digits: hex(0x1A, 8) gives 0x0000001A.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Bytes of the build text that could drive the terminal, or read as a quote, show escaped.
std::string escaped(const std::uint8_t* begin, const std::uint8_t* end)
{
    std::string text;
    for (const std::uint8_t* p = begin; p != end; ++p) {
        // The backslash is escaped as well, so a text holding the four characters \x0A cannot be
        // mistaken for a newline, which prints that way.
        if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') {
            text += static_cast<char>(*p);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", *p);
            text += escape;
        }
    }
    return text;
}

std::string quoted(const std::uint8_t* begin, const std::uint8_t* end) { return '"' + escaped(begin, end) + '"'; }

std::string byteList(const std::uint8_t* begin, const std::uint8_t* end)
{
    std::string text;
    for (const std::uint8_t* p = begin; p != end; ++p) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", *p);
        // The separator goes before each byte but the first, as in "00 CD CD"; an empty range
        // gives an empty string.
        text += (p == begin ? "" : " ") + std::string(byte);
    }
    return text;
}

void line(std::ostream& out, const char* name, const std::string& value)
{
    char label[24];
    // Pads names to 18 columns so the values line up. The longest name in use has 17 characters;
    // one over 23 would be cut by the buffer.
    std::snprintf(label, sizeof label, "%-18s", name);
    out << label << value << '\n';
}

} // namespace

std::vector<std::string> reportImage(const std::vector<std::uint8_t>& image, std::ostream& out)
{
    // Must come before decodeImageHeader, which gets a bare pointer and no length. It also keeps
    // the payload length below from going negative.
    if (image.size() < imageHeaderSize)
        throw ToolError("image is " + std::to_string(image.size()) + " bytes, shorter than its "
                        + std::to_string(imageHeaderSize) + "-byte header");
    if (image.size() > 0xFFFFFFFFu)
        throw ToolError("image too long for a 32-bit image length");
    const auto length = static_cast<std::uint32_t>(image.size());
    const ImageHeader header = decodeImageHeader(image.data());
    const std::uint8_t* text = header.buildText.data();
    const std::uint8_t* fieldEnd = text + header.buildText.size();
    // Equals fieldEnd when the field has no zero byte. That case is kept apart below, because
    // textEnd + 1 would then lie past the field.
    const std::uint8_t* textEnd = std::find(text, fieldEnd, 0);

    line(out, "image length", std::to_string(length) + " bytes");
    line(out, "magic", hex(header.magic, 8));
    line(out, "headerSize", std::to_string(header.headerSize));
    line(out, "payloadLength", std::to_string(header.payloadLength));
    line(out, "payloadChecksum", hex(header.payloadChecksum, 8));
    line(out, "formatVersion", std::to_string(header.formatVersion));
    line(out, "versionMajor", std::to_string(header.versionMajor));
    line(out, "versionMinor", std::to_string(header.versionMinor));
    line(out, "buildText", quoted(text, textEnd));
    if (textEnd == fieldEnd)
        line(out, "", "(no zero byte: the text fills the field)");
    else
        line(out, "  after zero byte", byteList(textEnd + 1, fieldEnd));

    const bool valid = imageIsValid(image.data(), length);
    line(out, "valid", valid ? "yes" : "no");
    // The description repeats the version and text in one line, and is left out for an image that
    // is not valid.
    if (valid)
        line(out, "description", std::to_string(header.versionMajor) + "." + std::to_string(header.versionMinor)
                                     + " - " + escaped(text, textEnd));

    // Taken from the bytes present, not from the header, so a wrong payloadLength cannot send the
    // checksum past the end. With a 64-byte header, a 1064-byte image is summed over 1000 bytes
    // even if its header claims 2000.
    const std::uint32_t payloadLength = length - static_cast<std::uint32_t>(imageHeaderSize);
    const std::uint32_t computed = memoryChecksum(image.data() + imageHeaderSize, payloadLength);
    const bool matches = computed == header.payloadChecksum;
    line(out, "computed checksum", hex(computed, 8) + " over " + std::to_string(payloadLength)
                                       + " payload bytes: " + (matches ? "matches" : "DOES NOT MATCH"));

    // Each rule is tested on its own, so one fault does not hide another: a cut image can report
    // both its length and its checksum.
    std::vector<std::string> problems;
    if (!valid)
        problems.push_back("magic is not " + hex(imageMagic, 8));
    if (header.headerSize != imageHeaderSize)
        problems.push_back("headerSize is not " + std::to_string(imageHeaderSize));
    if (header.payloadLength != payloadLength)
        problems.push_back("payloadLength is not the image length minus "
                           + std::to_string(imageHeaderSize));
    if (!matches)
        problems.push_back("payloadChecksum does not match the payload");
    if (header.formatVersion != 1)
        problems.push_back("formatVersion is not 1");
    if (textEnd == fieldEnd)
        problems.push_back("buildText has no zero byte");
    return problems;
}
