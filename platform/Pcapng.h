#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The blocks of a pcapng file as this program writes them, and usbmon's 64-byte mmapped header,
// the packet layout of link type 220 (LINKTYPE_USB_LINUX_MMAPPED). Pure byte building: numbers are
// written little-endian, as the section header's byte-order magic says. Each function returns one
// whole block, so a writer that puts each in the file with one write never leaves half a block.
namespace pcapng {

inline constexpr std::uint32_t sectionHeaderType = 0x0A0D0D0A;
inline constexpr std::uint32_t interfaceDescriptionType = 1;
inline constexpr std::uint32_t enhancedPacketType = 6;
inline constexpr std::uint32_t byteOrderMagic = 0x1A2B3C4D;
inline constexpr std::uint16_t linkTypeUsbLinuxMmapped = 220;
// usbmon's header in front of each packet's data.
inline constexpr std::size_t usbmonHeaderSize = 64;

// The section header naming the program (shb_userappl) and the system (shb_os).
std::vector<std::uint8_t> sectionHeader(std::string_view application, std::string_view os);

// An interface with its name and description, microsecond timestamps (the default resolution).
std::vector<std::uint8_t> interfaceDescription(std::uint16_t linkType, std::uint32_t snapLength, std::string_view name,
                                               std::string_view description);

// One packet of interface `interfaceId`, captured whole, at `microseconds` since the epoch, with
// a comment (opt_comment) when `comment` is not empty.
std::vector<std::uint8_t> enhancedPacket(std::uint32_t interfaceId, std::uint64_t microseconds,
                                         std::span<const std::uint8_t> packet, std::string_view comment = {});

// usbmon's transfer types.
enum class UsbTransferType : std::uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

// One usbmon event: a submission ('S'), a completion ('C') or a submission that failed ('E').
struct UsbmonEvent {
    std::uint64_t urbId = 0;
    char type = 'S';
    UsbTransferType transferType = UsbTransferType::Bulk;
    std::uint8_t endpoint = 0; // with the direction bit 0x80 for IN
    std::uint8_t device = 0;
    std::uint16_t bus = 0;
    bool hasSetup = false;
    std::uint8_t setup[8] = {};
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::int32_t status = 0;   // 0 or a negative errno, as the kernel reports it
    std::uint32_t length = 0;  // the URB's length: asked at submission, moved at completion
    std::span<const std::uint8_t> data; // the bytes that follow the header (captured length)
};

// The header and the data of one event: what an enhanced packet of link type 220 holds.
std::vector<std::uint8_t> usbmonPacket(const UsbmonEvent& event);

} // namespace pcapng

namespace pcapng {

// One interface of a capture read back.
struct CapturedInterface {
    std::uint16_t linkType = 0;
    std::string name;
    std::string description;
};

// One usbmon event of a capture read back, with the interface it was captured on.
struct CapturedUsbEvent {
    std::uint32_t interfaceId = 0;
    std::uint64_t microseconds = 0; // the packet's timestamp
    std::uint64_t urbId = 0;
    char type = 0;
    UsbTransferType transferType = UsbTransferType::Bulk;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 0;
    std::uint16_t bus = 0;
    bool hasSetup = false;
    std::uint8_t setup[8] = {};
    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> data;
    std::string comment; // the packet's opt_comment, if it has one
};

struct CaptureContents {
    std::vector<CapturedInterface> interfaces;
    std::vector<CapturedUsbEvent> events;
    std::string error; // empty when the whole file was read
};

// Reads a little-endian pcapng file of link type 220 (as this program writes them; other
// sections' blocks and unknown block types are skipped, as pcapng says). Outside input: every
// length is checked against what is there, and the first fault ends the reading with `error` set
// (a truncated file, a block longer than the rest, a packet on an interface of another link
// type, a captured length past its block, a usbmon header cut short).
CaptureContents readCapture(std::span<const std::uint8_t> file);

} // namespace pcapng
