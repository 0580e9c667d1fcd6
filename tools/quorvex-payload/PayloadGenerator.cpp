#include "tools/quorvex-payload/PayloadGenerator.h"

#include "loader/MemoryChecksum.h"
#include "platform/ByteOrder.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t crcPolynomial = 0x04C11DB7u;
constexpr std::uint32_t systemVectorCount = 16;

// Thumb instructions.
constexpr std::uint16_t thumbLdrR0Pc4 = 0x4801; // ldr r0, [pc, #4]
constexpr std::uint16_t thumbBxR0 = 0x4700;     // bx r0
constexpr std::uint16_t thumbNop = 0xBF00;      // nop
constexpr std::uint16_t thumbBranchSelf = 0xE7FE; // b .

} // namespace

std::vector<std::uint8_t> generatePayload(const PayloadLayout& layout)
{
    if (layout.seed == 0)
        throw std::invalid_argument("the filler seed must not be 0");
    const std::uint32_t tableBytes = 4 * (systemVectorCount + layout.interruptCount);
    // Reset: ldr, bx, b ., nop, literal (12 bytes); then one "b ." per fault/system handler and
    // one shared by the external interrupts.
    const std::uint32_t resetOffset = tableBytes;
    const std::uint32_t handlersOffset = resetOffset + 12;
    const std::uint32_t handlerCount = 7; // NMI, HardFault, MemManage, BusFault, UsageFault, SVC+, default
    const std::uint32_t codeEnd = handlersOffset + 2 * handlerCount;
    if (layout.interruptCount > 240 || layout.length < codeEnd + 64)
        throw std::invalid_argument("the payload is too short for its vector table");

    std::vector<std::uint8_t> data(layout.length);
    std::uint32_t state = layout.seed;
    for (auto& byte : data) { // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }

    const auto thumb = [&](std::uint32_t offset) { return (layout.runAddress + offset) | 1u; };
    const auto handler = [&](std::uint32_t index) { return thumb(handlersOffset + 2 * index); };
    const std::uint32_t vectors[systemVectorCount] = {
        layout.initialStack, thumb(resetOffset), handler(0), handler(1), handler(2), handler(3),
        handler(4), 0, 0, 0, 0, handler(5), handler(5), 0, handler(5), handler(5)};
    for (std::uint32_t i = 0; i < systemVectorCount; ++i)
        storeLe32(data, 4 * i, vectors[i]);
    for (std::uint32_t i = 0; i < layout.interruptCount; ++i)
        storeLe32(data, 4 * (systemVectorCount + i), handler(6));

    storeLe16(data, resetOffset, thumbLdrR0Pc4);
    storeLe16(data, resetOffset + 2, thumbBxR0);
    storeLe16(data, resetOffset + 4, thumbBranchSelf);
    storeLe16(data, resetOffset + 6, thumbNop);
    storeLe32(data, resetOffset + 8, thumb(codeEnd + 2)); // the application proper follows
    for (std::uint32_t i = 0; i < handlerCount; ++i)
        storeLe16(data, handlersOffset + 2 * i, thumbBranchSelf);
    return data;
}

void forceChecksum(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t checksum)
{
    if (offset > data.size() || data.size() - offset < 4)
        throw std::invalid_argument("the four patched bytes lie outside the data");

    // Running the CRC register backwards over 32 zero bits from the wanted register value
    // gives the register value that must meet the patched word; the bytes after the patch are
    // undone first, one bit at a time.
    std::uint32_t wanted = ~checksum;
    for (std::size_t i = data.size(); i-- > offset + 4;) {
        for (int bit = 0; bit < 8; ++bit)
            wanted = (wanted & 1u) ? ((wanted ^ crcPolynomial) >> 1) | 0x80000000u : wanted >> 1;
        wanted ^= static_cast<std::uint32_t>(data[i]) << 24;
    }
    for (int bit = 0; bit < 32; ++bit)
        wanted = (wanted & 1u) ? ((wanted ^ crcPolynomial) >> 1) | 0x80000000u : wanted >> 1;

    const std::uint32_t before = ~memoryChecksum(data.data(), offset);
    const std::uint32_t word = wanted ^ before;
    for (std::size_t i = 0; i < 4; ++i)
        data[offset + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}
