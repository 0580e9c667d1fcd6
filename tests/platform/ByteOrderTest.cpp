#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

TEST(ByteOrder, FieldsGoLowByteFirstAtTheirOffsetAndTouchNothingElse)
{
    std::array<std::uint8_t, 8> bytes{};
    bytes.fill(0xEE);
    storeLe32(bytes, 1, 0xCAFEF00Du);
    storeLe16(bytes, 5, 0x80FFu);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xEE, 0x0D, 0xF0, 0xFE, 0xCA, 0xFF, 0x80, 0xEE}));

    // High bits set in every byte: nothing is sign-extended on the way back.
    EXPECT_EQ(loadLe32(bytes, 1), 0xCAFEF00Du);
    EXPECT_EQ(loadLe16(bytes, 5), 0x80FFu);
    EXPECT_EQ(loadLe32(bytes, 4), 0xEE80FFCAu);
    EXPECT_EQ(loadLe16(bytes), 0x0DEEu);
    // The big-endian read takes the same bytes the other way round.
    EXPECT_EQ(loadBe32(bytes, 1), 0x0DF0FECAu);
    EXPECT_EQ(loadBe32(bytes, 4), 0xCAFF80EEu);
}
