/*
 * Checks that a firmware image header is decoded from little-endian bytes, encoded back without
 * loss, described as text and accepted or refused. Two helpers feed the tests: one builds the raw
 * bytes of a complete header, the other fills a decoded header directly so that odd versions and
 * texts can be tried without going through the decoder. Filler bytes after the text's zero byte
 * are kept by decoding and encoding but must not show in the description.
 */
#include "firmware/ImageHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A header as the bytes of a file: 2.14, build text and 0xCD filler, every other field distinct.
std::vector<std::uint8_t> headerBytes()
{
    std::vector<std::uint8_t> bytes = {
        0x0D, 0xF0, 0xFE, 0xCA, // magic
        0x40, 0x00, 0x00, 0x00, // headerSize 64
        0x28, 0xBA, 0x01, 0x00, // payloadLength 113192
        0xAD, 0x4B, 0xFC, 0x15, // payloadChecksum
        0x01, 0x00, 0x00, 0x00, // formatVersion
        0x02, 0x00, 0x0E, 0x00, // 2.14
    };
    const std::string text = "Built: 14 June 2006 16:56:46";
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    // The fields take 24 bytes, the text 28 and its zero byte 1, so in a 64-byte header the last
    // 11 bytes are filler.
    bytes.resize(imageHeaderSize, 0xCD);
    return bytes;
}

ImageHeader headerWith(std::uint16_t major, std::uint16_t minor, const std::string& text,
                       std::uint8_t filler)
{
    ImageHeader header;
    header.versionMajor = major;
    header.versionMinor = minor;
    // Filling comes first so that whatever the text does not cover holds a known byte. The zero
    // byte is then written only if there is room: a 40-character text fills the field and stays
    // without one.
    header.buildText.fill(filler);
    std::copy_n(text.begin(), std::min(text.size(), header.buildText.size()), header.buildText.begin());
    if (text.size() < header.buildText.size())
        header.buildText[text.size()] = 0;
    return header;
}

} // namespace

TEST(ImageHeader, DecodesLittleEndianFieldsFromAnyAlignment)
{
    const auto bytes = headerBytes();
    // Shifts of 1 and 3 move the 32-bit fields off their 4-byte steps within the buffer, so the
    // decoder cannot count on aligned input.
    for (std::size_t shift : {0u, 1u, 3u}) {
        std::vector<std::uint8_t> buffer(shift, 0xEE);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        const ImageHeader header = decodeImageHeader(buffer.data() + shift);
        EXPECT_EQ(header.magic, 0xCAFEF00Du);
        EXPECT_EQ(header.headerSize, 64u);
        EXPECT_EQ(header.payloadLength, 113192u);
        EXPECT_EQ(header.payloadChecksum, 0x15FC4BADu);
        EXPECT_EQ(header.formatVersion, 1u);
        EXPECT_EQ(header.versionMajor, 2u);
        EXPECT_EQ(header.versionMinor, 14u);
        // Five 32-bit fields and two 16-bit ones come before the text, hence offset 24. The
        // comparison covers the whole field, filler included.
        EXPECT_TRUE(std::equal(header.buildText.begin(), header.buildText.end(), bytes.begin() + 24));
    }
}

TEST(ImageHeader, EncodeWritesBackTheDecodedBytes)
{
    const auto bytes = headerBytes();
    const auto encoded = encodeImageHeader(decodeImageHeader(bytes.data()));
    // Passing both end iterators also compares the lengths, so a short or long encoding fails too.
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end()));
}

TEST(ImageHeader, DescribesVersionAndBuildTextUpToItsZeroByte)
{
    struct Case {
        std::uint16_t major, minor;
        std::string text;
        std::uint8_t filler;
        std::string expected;
    };
    // The fillers show that the zero byte alone ends the text. With version 10.0 the text is empty
    // and the rest of the field is 'A' (0x41), so reading past the zero would append a row of As.
    const Case cases[] = {
        {2, 14, "Build: 2012100404.16304", 0x00, "2.14 - Build: 2012100404.16304"},
        {1, 1, "Built: 14 June 2006 16:56:46", 0xCD, "1.1 - Built: 14 June 2006 16:56:46"},
        {10, 0, "", 0x41, "10.0 - "},
        {65535, 65535, "x", 0xFF, "65535.65535 - x"},
        // No zero byte: the whole field is the text.
        {3, 7, std::string(40, 'Q'), 0x00, "3.7 - " + std::string(40, 'Q')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionDescription(headerWith(c.major, c.minor, c.text, c.filler)), c.expected)
            << c.expected;
}

TEST(ImageHeader, DecodedCdFillerIsNotPartOfTheDescription)
{
    const auto bytes = headerBytes();
    EXPECT_EQ(versionDescription(decodeImageHeader(bytes.data())), "2.14 - Built: 14 June 2006 16:56:46");
}

TEST(ImageHeader, ValidityDependsOnLengthAndMagicOnly)
{
    auto withMagic = headerBytes();
    // The vector is as long as the greatest length passed below, so no case claims more bytes than
    // exist.
    withMagic.resize(100, 0);
    auto badFields = withMagic; // wrong payloadLength, payloadChecksum, formatVersion
    // Each write changes the lowest byte of one field: payloadLength at 8, payloadChecksum at 12
    // and formatVersion at 16.
    badFields[8] = 0x07;
    badFields[12] = 0x00;
    badFields[16] = 0x09;
    auto swapped = withMagic;
    std::reverse(swapped.begin(), swapped.begin() + 4);
    auto nearMiss = withMagic;
    // Byte 3 is the highest byte of the little-endian magic, which becomes 0xCBFEF00D. A check of
    // only the first three bytes would let it through.
    nearMiss[3] = 0xCB;

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* image;
        std::uint32_t length;
        bool valid;
    };
    const Case cases[] = {
        {"63 bytes with magic", &withMagic, 63, false},
        {"64 bytes with magic", &withMagic, 64, true},
        {"longer image", &withMagic, 100, true},
        {"empty", &withMagic, 0, false},
        {"other header fields wrong", &badFields, 100, true},
        {"magic in the wrong byte order", &swapped, 100, false},
        {"one magic byte off", &nearMiss, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageIsValid(c.image->data(), c.length), c.valid) << c.name;
    // The length alone would be enough here, so a null image has to be refused before its magic is
    // read.
    EXPECT_FALSE(imageIsValid(nullptr, 64));
}

TEST(ImageHeader, WrongFieldsStillDescribeFromTheVersion)
{
    auto bytes = headerBytes();
    // The version at bytes 20 to 23 and the text from byte 24 stay as they were, so the
    // description must not change.
    bytes[8] = bytes[12] = bytes[16] = 0x55;
    ASSERT_TRUE(imageIsValid(bytes.data(), 64));
    EXPECT_EQ(versionDescription(decodeImageHeader(bytes.data())), "2.14 - Built: 14 June 2006 16:56:46");
}
