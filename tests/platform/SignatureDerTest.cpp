// The signature's DER as CNG needs it (r and s, 32 bytes each), and the P-256 public point: both
// systems take only strict DER, so both decide alike.
#include "platform/SignatureCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> sequence(std::vector<std::uint8_t> r, std::vector<std::uint8_t> s)
{
    std::vector<std::uint8_t> der{0x30, 0, 0x02, static_cast<std::uint8_t>(r.size())};
    der.insert(der.end(), r.begin(), r.end());
    der.push_back(0x02);
    der.push_back(static_cast<std::uint8_t>(s.size()));
    der.insert(der.end(), s.begin(), s.end());
    der[1] = static_cast<std::uint8_t>(der.size() - 2);
    return der;
}

TEST(SignatureDer, NumbersComeOutRightAlignedIn32Bytes)
{
    std::vector<std::uint8_t> high(33, 0xAB);
    high[0] = 0x00; // the zero a number with its top bit set needs
    const auto raw = platform::ecdsaRawSignature(sequence({0x01, 0x02}, high));
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[30], 0x01);
    EXPECT_EQ((*raw)[31], 0x02);
    EXPECT_EQ((*raw)[29], 0x00);
    EXPECT_EQ((*raw)[32], 0xAB);
    EXPECT_EQ((*raw)[63], 0xAB);
}

TEST(SignatureDer, AnythingButStrictDerIsRefused)
{
    const std::vector<std::uint8_t> one{0x01};
    std::vector<std::uint8_t> tooLong(33, 0x11);
    std::vector<std::uint8_t> withTrailer = sequence(one, one);
    withTrailer.push_back(0);
    std::vector<std::uint8_t> wrongLength = sequence(one, one);
    ++wrongLength[1];
    for (const std::vector<std::uint8_t>& der : {sequence({0x00, 0x01}, one), // a zero not needed
                                                 sequence({0x80}, one),       // negative
                                                 sequence({0x00}, one),       // zero
                                                 sequence({}, one),           // empty
                                                 sequence(tooLong, one),      // over 2^256
                                                 withTrailer, wrongLength, std::vector<std::uint8_t>{}})
        EXPECT_FALSE(platform::ecdsaRawSignature(der));
}

TEST(SignatureDer, OnlyAnUncompressedP256KeyHasAPoint)
{
    std::vector<std::uint8_t> key{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
                                  0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    key.resize(91, 0x22);
    ASSERT_TRUE(platform::p256PublicPoint(key));
    EXPECT_EQ((*platform::p256PublicPoint(key))[0], 0x22);
    std::vector<std::uint8_t> otherCurve = key;
    otherCurve[22] = 0x22; // not prime256v1
    std::vector<std::uint8_t> compressed = key;
    compressed[26] = 0x02;
    for (const auto& bad : {otherCurve, compressed, std::vector<std::uint8_t>(key.begin(), key.end() - 1)})
        EXPECT_FALSE(platform::p256PublicPoint(bad));
}

} // namespace
