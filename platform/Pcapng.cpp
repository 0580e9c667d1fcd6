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
                                         std::span<const std::uint8_t> packet, std::string_view comment)
{
    std::vector<std::uint8_t> bytes = beginBlock(enhancedPacketType);
    bytes.reserve(32 + packet.size() + 4);
    appendLe32(bytes, interfaceId);
    appendLe32(bytes, static_cast<std::uint32_t>(microseconds >> 32));
    appendLe32(bytes, static_cast<std::uint32_t>(microseconds));
    appendLe32(bytes, static_cast<std::uint32_t>(packet.size())); // captured
    appendLe32(bytes, static_cast<std::uint32_t>(packet.size())); // original
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    if (!comment.empty()) {
        pad4(bytes);
        appendOption(bytes, 1, comment); // opt_comment
        endOptions(bytes);
    }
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

namespace pcapng {
namespace {

std::uint64_t loadLe64(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint64_t>(loadLe32(bytes, at)) | static_cast<std::uint64_t>(loadLe32(bytes, at + 4)) << 32;
}

// Calls `take(code, value)` for each option of a block body from `at` on, up to the end of
// options or of the body; an option whose length runs past the body ends the list.
template <typename Take>
void readOptions(std::span<const std::uint8_t> body, std::size_t at, Take take)
{
    while (at + 4 <= body.size()) {
        const std::uint16_t code = loadLe16(body, at);
        const std::uint16_t length = loadLe16(body, at + 2);
        at += 4;
        if (code == 0 || length > body.size() - at)
            return;
        take(code, std::string(reinterpret_cast<const char*>(body.data() + at), length));
        at += (static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
    }
}

// if_name (2) and if_description (3) are kept.
void readInterfaceOptions(std::span<const std::uint8_t> body, std::size_t at, CapturedInterface& interface)
{
    readOptions(body, at, [&](std::uint16_t code, std::string value) {
        if (code == 2)
            interface.name = std::move(value);
        else if (code == 3)
            interface.description = std::move(value);
    });
}

std::string packetError(std::span<const std::uint8_t> body, const std::vector<CapturedInterface>& interfaces,
                        CapturedUsbEvent& event)
{
    if (body.size() < 20)
        return "a packet block is cut short";
    event.interfaceId = loadLe32(body, 0);
    if (event.interfaceId >= interfaces.size())
        return "a packet names interface " + std::to_string(event.interfaceId) + ", which the capture does not describe";
    const CapturedInterface& interface = interfaces[event.interfaceId];
    if (interface.linkType != linkTypeUsbLinuxMmapped)
        return "interface " + std::to_string(event.interfaceId) + " is of link type " +
               std::to_string(interface.linkType) + ", not USB with usbmon's mmapped header (220)";
    event.microseconds = static_cast<std::uint64_t>(loadLe32(body, 4)) << 32 | loadLe32(body, 8);
    const std::uint32_t captured = loadLe32(body, 12);
    if (captured > body.size() - 20)
        return "a packet's captured length (" + std::to_string(captured) + ") runs past its block";
    const std::span<const std::uint8_t> packet = body.subspan(20, captured);
    if (packet.size() < usbmonHeaderSize)
        return "a packet is shorter than usbmon's header";
    event.urbId = loadLe64(packet, 0);
    event.type = static_cast<char>(packet[8]);
    if (event.type != 'S' && event.type != 'C' && event.type != 'E')
        return "a packet has event type " + std::to_string(packet[8]) + ", not a submission or completion";
    if (packet[9] > 3)
        return "a packet has transfer type " + std::to_string(packet[9]);
    event.transferType = static_cast<UsbTransferType>(packet[9]);
    event.endpoint = packet[10];
    event.device = packet[11];
    event.bus = loadLe16(packet, 12);
    event.hasSetup = packet[14] == 0;
    event.status = static_cast<std::int32_t>(loadLe32(packet, 28));
    event.length = loadLe32(packet, 32);
    const std::uint32_t dataLength = loadLe32(packet, 36);
    if (dataLength != packet.size() - usbmonHeaderSize)
        return "a packet's data length (" + std::to_string(dataLength) + ") is not the bytes it carries (" +
               std::to_string(packet.size() - usbmonHeaderSize) + ")";
    std::copy(packet.begin() + 40, packet.begin() + 48, event.setup);
    event.data.assign(packet.begin() + static_cast<std::ptrdiff_t>(usbmonHeaderSize), packet.end());
    // The options follow the data, padded to 32 bits.
    const std::size_t options = 20 + ((static_cast<std::size_t>(captured) + 3) & ~std::size_t{3});
    if (options < body.size())
        readOptions(body, options, [&](std::uint16_t code, std::string value) {
            if (code == 1)
                event.comment = std::move(value);
        });
    return {};
}

} // namespace

CaptureContents readCapture(std::span<const std::uint8_t> file)
{
    CaptureContents contents;
    std::size_t at = 0;
    bool sectionSeen = false;
    while (at < file.size()) {
        if (file.size() - at < 12) {
            contents.error = "the file ends inside a block (cut short?)";
            return contents;
        }
        const std::uint32_t type = loadLe32(file, at);
        if (type == sectionHeaderType && file.size() - at >= 12 && loadLe32(file, at + 8) != byteOrderMagic) {
            contents.error = "the capture is not little-endian pcapng";
            return contents;
        }
        if (!sectionSeen && type != sectionHeaderType) {
            contents.error = "not a pcapng file (no section header block at its start)";
            return contents;
        }
        const std::uint32_t length = loadLe32(file, at + 4);
        if (length < 12 || length % 4 != 0) {
            contents.error = "a block has an impossible length (" + std::to_string(length) + ")";
            return contents;
        }
        if (length > file.size() - at) {
            contents.error = "a block's length (" + std::to_string(length) + ") runs past the end of the file (cut short?)";
            return contents;
        }
        if (loadLe32(file, at + length - 4) != length) {
            contents.error = "a block's two lengths differ";
            return contents;
        }
        const std::span<const std::uint8_t> body = file.subspan(at + 8, length - 12);
        if (type == sectionHeaderType) {
            if (sectionSeen) {
                contents.error = "the capture holds more than one section (files joined?)";
                return contents;
            }
            sectionSeen = true;
        } else if (type == interfaceDescriptionType) {
            if (body.size() < 8) {
                contents.error = "an interface description block is cut short";
                return contents;
            }
            CapturedInterface interface;
            interface.linkType = loadLe16(body, 0);
            readInterfaceOptions(body, 8, interface);
            contents.interfaces.push_back(std::move(interface));
        } else if (type == enhancedPacketType) {
            CapturedUsbEvent event;
            if (std::string error = packetError(body, contents.interfaces, event); !error.empty()) {
                contents.error = std::move(error);
                return contents;
            }
            contents.events.push_back(std::move(event));
        }
        at += length;
    }
    if (!sectionSeen)
        contents.error = "the file is empty";
    return contents;
}

} // namespace pcapng
