#pragma once

#include "platform/AppendFile.h"
#include "platform/Pcapng.h"
#include "platform/TransferStatus.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The kernel's status of a transfer that ended so (0 or a negative errno as usbmon shows it).
inline constexpr std::int32_t statusTimedOut = -110;  // -ETIMEDOUT
inline constexpr std::int32_t statusShutdown = -108;  // -ESHUTDOWN
inline constexpr std::int32_t statusNoDevice = -19;   // -ENODEV
inline constexpr std::int32_t statusStalled = -32;    // -EPIPE
inline constexpr std::int32_t statusCancelled = -2;   // -ENOENT
inline constexpr std::int32_t statusProtocol = -71;   // -EPROTO: any other failure
std::int32_t kernelStatus(TransferStatus status);
// The other way, for a transfer replayed from a capture.
TransferStatus transferStatusOf(std::int32_t kernelStatus);

// The comment on a probe's first packet under a USB path other than its interface's name, and the
// path it names (none for any other comment).
std::string usbPathComment(const std::string& usbPath);
std::optional<std::string> usbPathInComment(const std::string& comment);

// The setup packet of the bridge's vendor request that the driver's 16-byte request block asks
// for: vendor, host to device, no data.
std::array<std::uint8_t, 8> vendorRequestSetup(std::span<const std::uint8_t> block);

// The setup packet of the standard SET_CONFIGURATION request for `value`: host to device, no data.
std::array<std::uint8_t, 8> setConfigurationSetup(std::uint8_t value);

// What the capture names a device by: where it is plugged in and what it is.
struct CapturedDevice {
    std::string usbPath;     // the interface's name; the device path where the system has no other
    std::string description; // model and serial number
};

// One transfer between its submission and its completion.
struct CaptureTicket {
    std::uint32_t interfaceId = 0;
    std::uint64_t urbId = 0;
    pcapng::UsbTransferType type = pcapng::UsbTransferType::Bulk;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 0;
    std::uint16_t bus = 0;
    bool hasSetup = false;
    std::uint8_t setup[8] = {};
};

// The session's capture: every transfer to a probe as a usbmon submission and completion in a
// pcapng file that Wireshark opens, one interface per probe (its USB path), a new device number
// each time the probe comes back on the bus, under another device path or the same one. Where
// its USB path changes with it (a system whose only name for the place is the device path), the
// first packet of the new device number says where it is now in its comment:
// usbPathComment(path). Blocks are kept whole in memory and
// written whole by flush(), which the recording services call before every wait for the device,
// so a capture cut by a kill ends at its last whole block and a session that hangs has told all
// it did before the wait; a failed transfer and the end of the capture write too. A file that
// cannot be written is told once through the failure callback and nothing more is written: the
// capture never stops what it records. Links on several threads may record at once.
class UsbCapture {
public:
    using FailureReport = std::function<void(const std::string& reason)>;

    // A new capture in the file at `path` (emptied first), its section header naming
    // `application` and the system written; null with `error` set to the system's reason when the
    // file cannot be opened.
    static std::unique_ptr<UsbCapture> open(const std::string& path, const std::string& application, std::string& error,
                                            FailureReport onFailure);
    ~UsbCapture();
    UsbCapture(const UsbCapture&) = delete;
    UsbCapture& operator=(const UsbCapture&) = delete;

    // Names the device at `devicePath` before its link opens it.
    void nameDevice(const std::string& devicePath, const CapturedDevice& device);
    // The device at `devicePath` leaves the bus and comes back: a kernel numbers it anew, even
    // where the system gives it the same path again.
    void deviceLeaves(const std::string& devicePath);

    // A submission on the device at `devicePath`: `data` are an OUT transfer's bytes, `length` the
    // bytes asked (for a control transfer its setup packet's wLength).
    CaptureTicket submit(const std::string& devicePath, pcapng::UsbTransferType type, std::uint8_t endpoint,
                         const std::uint8_t* setup, std::span<const std::uint8_t> data, std::uint32_t length);
    // The completion of a submitted transfer: its status, the count moved, and an IN transfer's bytes.
    void complete(const CaptureTicket& ticket, std::int32_t status, std::uint32_t moved,
                  std::span<const std::uint8_t> data);
    // A submission the system refused: the error event in place of the completion.
    void refuse(const CaptureTicket& ticket, std::int32_t status);

    // Writes what is kept.
    void flush();
    bool failed() const;

private:
    struct Device {
        std::uint32_t interfaceId;
        std::uint16_t bus;
        std::uint8_t number;
        std::string newUsbPath; // told on the device's first packet, then cleared
    };

    UsbCapture(std::string path, std::unique_ptr<AppendFile> file, FailureReport onFailure);
    Device& deviceAt(const std::string& devicePath);
    std::uint32_t interfaceFor(const CapturedDevice& device, bool placeNamed);
    void event(const CaptureTicket& ticket, char type, std::int32_t status, std::uint32_t length,
               std::span<const std::uint8_t> data, const std::string& comment = {});
    void keep(const std::vector<std::uint8_t>& block);
    void writeKept();
    std::uint64_t microsecondsNow();

    mutable std::mutex mutex_;
    std::string path_;
    std::unique_ptr<AppendFile> file_;
    FailureReport onFailure_;
    bool failed_ = false;
    std::vector<std::uint8_t> kept_;

    std::map<std::string, CapturedDevice> named_;   // by device path
    std::map<std::string, std::uint32_t> interfaces_; // by interface name and description
    std::vector<std::string> interfaceNames_;         // by interface
    std::map<std::string, Device> devices_;         // by device path
    std::uint8_t nextDeviceNumber_ = 2;             // 1 is the root hub's
    std::uint64_t nextUrb_ = 1;
    std::uint64_t startMicroseconds_ = 0;
    std::optional<std::chrono::nanoseconds> startReading_;
};

// The capture recording now, or null. Set for its life by a ScopedCapture.
UsbCapture* activeCapture();

// Writes what the active capture keeps, if there is one.
void flushActiveCapture();

// Makes `capture` (or none) the active one; ScopedCapture does it for its life.
void setActiveCapture(UsbCapture* capture);

// Names a device in the active capture, if any; a link maker calls it before opening the device.
void nameCapturedDevice(const std::string& devicePath, const CapturedDevice& device);

// Tells the active capture, if any, that the device at `devicePath` leaves the bus to come back.
void captureDeviceLeaves(const std::string& devicePath);

// A transfer that a link makes by calling a library itself (libusb 0.1), captured around the call
// when a capture is active: `call()` gives the kernel's result, a count or a negative errno.
// `sent` are an OUT transfer's bytes, `received` where an IN transfer's go; `setup` a control
// transfer's setup packet, `asked` the bytes asked for.
template <typename Call>
int capturedCall(const std::string& devicePath, pcapng::UsbTransferType type, std::uint8_t endpoint,
                 const std::uint8_t* setup, const std::uint8_t* sent, const std::uint8_t* received,
                 std::uint32_t asked, Call call)
{
    UsbCapture* capture = activeCapture();
    if (!capture)
        return call();
    const std::span<const std::uint8_t> out = sent ? std::span(sent, asked) : std::span<const std::uint8_t>{};
    const CaptureTicket ticket = capture->submit(devicePath, type, endpoint, setup, out, asked);
    capture->flush();
    const int result = call();
    const std::uint32_t moved = result > 0 ? std::min(static_cast<std::uint32_t>(result), asked) : 0;
    capture->complete(ticket, result < 0 ? result : 0, moved,
                      received ? std::span(received, moved) : std::span<const std::uint8_t>{});
    return result;
}

} // namespace platform
