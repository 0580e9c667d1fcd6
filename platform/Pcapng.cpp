#include "platform/Pcapng.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace pcapng {
namespace {

void appendLe64(std::vector<std::uint8_t>& bytes, std::uint64_t value)
{
    appendLe32(bytes, static_cast<std::uint32_t>(value));
    appendLe32(bytes, static_cast<std::uint32_t>(value >> 32));
}

void pad4(std::vector<std::uint8_t>& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

// An option: code, length, value padded to 32 bits.
void appendOption(std::vector<std::uint8_t>& bytes, std::uint16_t code, std::string_view value)
{
    // An option's length is 16 bits; a longer text is cut rather than making the block unreadable.
    const std::size_t length = std::min<std::size_t>(value.size(), 0xFFF0);
    appendLe16(bytes, code);
    appendLe16(bytes, static_cast<std::uint16_t>(length));
    bytes.insert(bytes.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
    pad4(bytes);
}

void endOptions(std::vector<std::uint8_t>& bytes)
{
    appendLe16(bytes, 0);
    appendLe16(bytes, 0);
}

// Type and a length to be filled in, the body, then the length again.
std::vector<std::uint8_t> beginBlock(std::uint32_t type)
{
    std::vector<std::uint8_t> bytes;
    appendLe32(bytes, type);
    appendLe32(bytes, 0);
    return bytes;
}

std::vector<std::uint8_t> endBlock(std::vector<std::uint8_t> bytes)
{
    pad4(bytes);
    const auto total = static_cast<std::uint32_t>(bytes.size() + 4);
    storeLe32(bytes, 4, total);
    appendLe32(bytes, total);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> sectionHeader(std::string_view application, std::string_view os)
{
    std::vector<std::uint8_t> bytes = beginBlock(sectionHeaderType);
    appendLe32(bytes, byteOrderMagic);
    appendLe16(bytes, 1); // version 1.0
    appendLe16(bytes, 0);
    appendLe64(bytes, ~std::uint64_t{0}); // section length not given
    appendOption(bytes, 3, os);           // shb_os
    appendOption(bytes, 4, application);  // shb_userappl
    endOptions(bytes);
    return endBlock(std::move(bytes));
}

std::vector<std::uint8_t> interfaceDescription(std::uint16_t linkType, std::uint32_t snapLength, std::string_view name,
                                               std::string_view description)
{
    std::vector<std::uint8_t> bytes = beginBlock(interfaceDescriptionType);
    appendLe16(bytes, linkType);
    appendLe16(bytes, 0);
    appendLe32(bytes, snapLength);
    appendOption(bytes, 2, name);        // if_name
    appendOption(bytes, 3, description); // if_description
    endOptions(bytes);
    return endBlock(std::move(bytes));
}

std::vector<std::uint8_t> enhancedPacket(std::uint32_t interfaceId, std::uint64_t microseconds,
                                         std::span<const std::uint8_t> packet)
{
    std::vector<std::uint8_t> bytes = beginBlock(enhancedPacketType);
    bytes.reserve(32 + packet.size() + 4);
    appendLe32(bytes, interfaceId);
    appendLe32(bytes, static_cast<std::uint32_t>(microseconds >> 32));
    appendLe32(bytes, static_cast<std::uint32_t>(microseconds));
    appendLe32(bytes, static_cast<std::uint32_t>(packet.size())); // captured
    appendLe32(bytes, static_cast<std::uint32_t>(packet.size())); // original
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return endBlock(std::move(bytes));
}

std::vector<std::uint8_t> usbmonPacket(const UsbmonEvent& event)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(usbmonHeaderSize + event.data.size());
    appendLe64(bytes, event.urbId);
    bytes.push_back(static_cast<std::uint8_t>(event.type));
    bytes.push_back(static_cast<std::uint8_t>(event.transferType));
    bytes.push_back(event.endpoint);
    bytes.push_back(event.device);
    appendLe16(bytes, event.bus);
    // The flags are 0 when the setup packet or the data are there, a marker when not.
    bytes.push_back(event.hasSetup ? 0 : static_cast<std::uint8_t>('-'));
    const char noData = event.type == 'S' ? '<' : '>';
    bytes.push_back(event.data.empty() ? static_cast<std::uint8_t>(noData) : 0);
    appendLe64(bytes, static_cast<std::uint64_t>(event.seconds));
    appendLe32(bytes, static_cast<std::uint32_t>(event.microseconds));
    appendLe32(bytes, static_cast<std::uint32_t>(event.status));
    appendLe32(bytes, event.length);
    appendLe32(bytes, static_cast<std::uint32_t>(event.data.size()));
    for (std::uint8_t byte : event.setup)
        bytes.push_back(event.hasSetup ? byte : 0);
    appendLe32(bytes, 0); // interval
    appendLe32(bytes, 0); // start frame
    appendLe32(bytes, 0); // transfer flags
    appendLe32(bytes, 0); // isochronous descriptors
    bytes.insert(bytes.end(), event.data.begin(), event.data.end());
    return bytes;
}

} // namespace pcapng
