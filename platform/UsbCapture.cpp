#include "platform/UsbCapture.h"

#include "platform/ByteOrder.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Bytes kept of one transfer at most: as much as any link moves in one go and a USB packet's
// header beside it.
constexpr std::uint32_t snapLength = 0x40000;

#ifdef _WIN32
constexpr const char* systemName = "Windows";
#else
constexpr const char* systemName = "Linux";
#endif

std::atomic<UsbCapture*> active{nullptr};

// Bus and device number of a usbfs node ("/dev/bus/usb/001/005"), where the path is one.
std::optional<std::pair<std::uint16_t, std::uint8_t>> usbfsNumbers(const std::string& path)
{
    unsigned bus = 0;
    unsigned device = 0;
    char rest = 0;
    if (std::sscanf(path.c_str(), "/dev/bus/usb/%3u/%3u%c", &bus, &device, &rest) != 2 || bus > 0xFFFF ||
        device == 0 || device > 127)
        return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(bus), static_cast<std::uint8_t>(device)};
}

} // namespace

std::int32_t kernelStatus(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Pending:
    case TransferStatus::Completed:
        return 0;
    case TransferStatus::Stalled:
        return statusStalled;
    case TransferStatus::DeviceGone:
        return statusShutdown;
    case TransferStatus::NoDevice:
        return statusNoDevice;
    case TransferStatus::Failed:
        break;
    }
    return statusProtocol;
}

TransferStatus transferStatusOf(std::int32_t kernelStatus)
{
    switch (kernelStatus) {
    case 0:
        return TransferStatus::Completed;
    case statusShutdown:
        return TransferStatus::DeviceGone;
    case statusNoDevice:
        return TransferStatus::NoDevice;
    case statusStalled:
        return TransferStatus::Stalled;
    default:
        return TransferStatus::Failed;
    }
}

namespace {
constexpr std::string_view usbPathMarker = "USB path: ";
} // namespace

std::string usbPathComment(const std::string& usbPath) { return std::string(usbPathMarker) + usbPath; }

std::optional<std::string> usbPathInComment(const std::string& comment)
{
    if (!comment.starts_with(usbPathMarker) || comment.size() == usbPathMarker.size())
        return std::nullopt;
    return comment.substr(usbPathMarker.size());
}

std::array<std::uint8_t, 8> setConfigurationSetup(std::uint8_t value) { return {0x00, 0x09, value, 0, 0, 0, 0, 0}; }

std::array<std::uint8_t, 8> vendorRequestSetup(std::span<const std::uint8_t> block)
{
    std::array<std::uint8_t, 8> setup{0x40, static_cast<std::uint8_t>(loadLe32(block, 4)), 0, 0, 0, 0, 0, 0};
    storeLe16(setup, 2, static_cast<std::uint16_t>(loadLe32(block, 8)));
    storeLe16(setup, 4, static_cast<std::uint16_t>(loadLe32(block, 12)));
    return setup;
}

std::unique_ptr<UsbCapture> UsbCapture::open(const std::string& path, const std::string& application,
                                             std::string& error, FailureReport onFailure)
{
    std::unique_ptr<AppendFile> file = AppendFile::open(path, error, AppendFile::Durability::Written, true);
    if (!file)
        return nullptr;
    std::unique_ptr<UsbCapture> capture(new UsbCapture(path, std::move(file), std::move(onFailure)));
    const std::vector<std::uint8_t> header = pcapng::sectionHeader(application, systemName);
    const std::string reason =
        capture->file_->append(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    if (!reason.empty()) {
        error = reason;
        return nullptr;
    }
    return capture;
}

UsbCapture::UsbCapture(std::string path, std::unique_ptr<AppendFile> file, FailureReport onFailure)
    : path_(std::move(path)), file_(std::move(file)), onFailure_(std::move(onFailure))
{
    startMicroseconds_ = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

UsbCapture::~UsbCapture() { flush(); }

void UsbCapture::nameDevice(const std::string& devicePath, const CapturedDevice& device)
{
    const std::lock_guard lock(mutex_);
    named_[devicePath] = device;
}

void UsbCapture::deviceLeaves(const std::string& devicePath)
{
    const std::lock_guard lock(mutex_);
    // Its next transfer finds it under a number of its own; a usbfs node names its number anyway.
    devices_.erase(devicePath);
}

bool UsbCapture::failed() const
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

std::uint32_t UsbCapture::interfaceFor(const CapturedDevice& device, bool placeNamed)
{
    // Where the system names no place apart from the device path, a probe that comes back under
    // another path is still the same probe: its model and serial number keep it on its interface.
    const std::string key = (placeNamed ? device.usbPath : std::string()) + '\n' + device.description;
    if (auto found = interfaces_.find(key); found != interfaces_.end())
        return found->second;
    const auto id = static_cast<std::uint32_t>(interfaces_.size());
    interfaces_.emplace(key, id);
    interfaceNames_.push_back(device.usbPath);
    keep(pcapng::interfaceDescription(pcapng::linkTypeUsbLinuxMmapped, snapLength, device.usbPath,
                                      device.description));
    return id;
}

UsbCapture::Device& UsbCapture::deviceAt(const std::string& devicePath)
{
    if (auto found = devices_.find(devicePath); found != devices_.end())
        return found->second;
    CapturedDevice named{devicePath, {}};
    if (auto found = named_.find(devicePath); found != named_.end())
        named = found->second;
    // A device no link maker named keeps an interface of its own.
    const bool placeNamed = named.usbPath != devicePath || named.description.empty();
    Device device{interfaceFor(named, placeNamed), 1, 0, {}};
    // Back under another name than its interface's: a replay shows it there from now on.
    if (named.usbPath != interfaceNames_.at(device.interfaceId))
        device.newUsbPath = named.usbPath;
    if (auto numbers = usbfsNumbers(devicePath)) {
        device.bus = numbers->first;
        device.number = numbers->second;
    } else {
        device.number = nextDeviceNumber_;
        // Device numbers go up to 127 and then start again, as a bus hands them out.
        nextDeviceNumber_ = nextDeviceNumber_ >= 127 ? 2 : static_cast<std::uint8_t>(nextDeviceNumber_ + 1);
    }
    return devices_.emplace(devicePath, device).first->second;
}

CaptureTicket UsbCapture::submit(const std::string& devicePath, pcapng::UsbTransferType type, std::uint8_t endpoint,
                                 const std::uint8_t* setup, std::span<const std::uint8_t> data, std::uint32_t length)
{
    const std::lock_guard lock(mutex_);
    Device& device = deviceAt(devicePath);
    CaptureTicket ticket;
    ticket.interfaceId = device.interfaceId;
    ticket.urbId = nextUrb_++;
    ticket.type = type;
    ticket.endpoint = endpoint;
    ticket.device = device.number;
    ticket.bus = device.bus;
    ticket.hasSetup = setup != nullptr;
    if (setup)
        std::memcpy(ticket.setup, setup, sizeof ticket.setup);
    event(ticket, 'S', 0, length, data, device.newUsbPath.empty() ? std::string() : usbPathComment(device.newUsbPath));
    device.newUsbPath.clear();
    return ticket;
}

void UsbCapture::complete(const CaptureTicket& ticket, std::int32_t status, std::uint32_t moved,
                          std::span<const std::uint8_t> data)
{
    const std::lock_guard lock(mutex_);
    event(ticket, 'C', status, moved, data);
    if (status != 0)
        writeKept();
}

void UsbCapture::refuse(const CaptureTicket& ticket, std::int32_t status)
{
    const std::lock_guard lock(mutex_);
    event(ticket, 'E', status, 0, {});
    writeKept();
}

void UsbCapture::event(const CaptureTicket& ticket, char type, std::int32_t status, std::uint32_t length,
                       std::span<const std::uint8_t> data, const std::string& comment)
{
    if (failed_)
        return;
    const std::uint64_t at = microsecondsNow();
    pcapng::UsbmonEvent event;
    event.urbId = ticket.urbId;
    event.type = type;
    event.transferType = ticket.type;
    event.endpoint = ticket.endpoint;
    event.device = ticket.device;
    event.bus = ticket.bus;
    // The setup packet goes with the submission only, as usbmon shows it.
    event.hasSetup = ticket.hasSetup && type == 'S';
    std::memcpy(event.setup, ticket.setup, sizeof event.setup);
    event.seconds = static_cast<std::int64_t>(at / 1000000);
    event.microseconds = static_cast<std::int32_t>(at % 1000000);
    event.status = status;
    event.length = length;
    event.data = data.first(std::min<std::size_t>(data.size(), snapLength - pcapng::usbmonHeaderSize));
    keep(pcapng::enhancedPacket(ticket.interfaceId, at, pcapng::usbmonPacket(event), comment));
}

std::uint64_t UsbCapture::microsecondsNow()
{
    // The services' clock, so that a session on virtual time is captured on virtual time.
    Clock& clock = platform::clock();
    std::chrono::nanoseconds reading = clock.highResolutionNow().value_or(std::chrono::milliseconds(clock.tickCount()));
    if (!startReading_)
        startReading_ = reading;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(reading - *startReading_).count();
    return startMicroseconds_ + static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0));
}

void UsbCapture::keep(const std::vector<std::uint8_t>& block)
{
    if (!failed_)
        kept_.insert(kept_.end(), block.begin(), block.end());
}

void UsbCapture::writeKept()
{
    if (failed_ || kept_.empty())
        return;
    const std::string reason = file_->append(std::string_view(reinterpret_cast<const char*>(kept_.data()), kept_.size()));
    kept_.clear();
    if (reason.empty())
        return;
    failed_ = true;
    if (onFailure_)
        onFailure_(reason);
}

void UsbCapture::flush()
{
    const std::lock_guard lock(mutex_);
    writeKept();
}

UsbCapture* activeCapture() { return active.load(); }

void flushActiveCapture()
{
    if (UsbCapture* capture = active.load())
        capture->flush();
}

void setActiveCapture(UsbCapture* capture) { active.store(capture); }

void nameCapturedDevice(const std::string& devicePath, const CapturedDevice& device)
{
    if (UsbCapture* capture = active.load())
        capture->nameDevice(devicePath, device);
}

void captureDeviceLeaves(const std::string& devicePath)
{
    if (UsbCapture* capture = active.load())
        capture->deviceLeaves(devicePath);
}

} // namespace platform
