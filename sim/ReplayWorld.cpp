#include "sim/ReplayWorld.h"

#include "link/ProbeModels.h"
#include "platform/null/Unavailable.h"
#include "platform/UsbCapture.h"
#include "sim/SimDynamicLibraries.h"
#include "sim/VirtualLibusb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

namespace sim {
namespace {

constexpr std::uint8_t pipeInEndpoint = 0x81;
constexpr std::uint8_t pipeOutEndpoint = 0x02;
constexpr const char* pathPrefix = "replay:";

// "(7a11:0010)" and what follows " serial " in an interface description.
std::optional<UsbIdentity> identityIn(const std::string& description)
{
    const std::size_t open = description.find('(');
    unsigned vendor = 0;
    unsigned product = 0;
    char close = 0;
    if (open == std::string::npos ||
        std::sscanf(description.c_str() + open, "(%4x:%4x%c", &vendor, &product, &close) != 3 || close != ')')
        return std::nullopt;
    UsbIdentity identity;
    identity.vendorId = static_cast<std::uint16_t>(vendor);
    identity.productId = static_cast<std::uint16_t>(product);
    const std::string marker = " serial ";
    if (const std::size_t at = description.find(marker, open); at != std::string::npos)
        identity.serialNumber = description.substr(at + marker.size());
    return identity;
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    // Long transfers are shown in part: the difference is nearly always near the start.
    constexpr std::size_t shown = 64;
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < std::min(bytes.size(), shown); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    if (bytes.size() > shown)
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text.empty() ? "(none)" : text;
}

std::string describe(pcapng::UsbTransferType type, std::uint8_t endpoint, const std::uint8_t* setup,
                     std::span<const std::uint8_t> sent, std::uint32_t length)
{
    char head[64];
    if (type == pcapng::UsbTransferType::Control && setup) {
        return "control setup " + hex(std::span(setup, 8));
    }
    std::snprintf(head, sizeof head, "%s endpoint 0x%02x", type == pcapng::UsbTransferType::Bulk ? "bulk" : "transfer",
                  endpoint);
    if (endpoint & 0x80)
        return std::string(head) + " read of " + std::to_string(length) + " bytes";
    return std::string(head) + " bytes " + hex(sent);
}

} // namespace

ReplayScript replayScript(const pcapng::CaptureContents& capture)
{
    ReplayScript script;
    if (!capture.error.empty()) {
        script.error = capture.error;
        return script;
    }
    std::map<std::uint32_t, std::size_t> probeOf; // interface to probe
    for (std::uint32_t i = 0; i < capture.interfaces.size(); ++i) {
        const pcapng::CapturedInterface& interface = capture.interfaces[i];
        std::optional<UsbIdentity> identity = identityIn(interface.description);
        if (!identity) {
            script.error = "interface " + std::to_string(i) + " (" + interface.name +
                           ") does not say which device it is: not a capture of this program";
            return script;
        }
        if (identity->vendorId != quorvexVendorId) {
            char text[96];
            std::snprintf(text, sizeof text, "interface %u holds a device of vendor 0x%04x, not a Quorvex probe", i,
                          identity->vendorId);
            script.error = text;
            return script;
        }
        probeOf[i] = script.probes.size();
        script.probes.push_back({interface.name, *identity, {}, {interface.name}});
    }
    if (script.probes.empty()) {
        script.error = "the capture holds no probe";
        return script;
    }
    const std::uint64_t start = capture.events.empty() ? 0 : capture.events.front().microseconds;
    // Open transfers by probe and URB.
    std::map<std::pair<std::size_t, std::uint64_t>, std::size_t> open;
    // Where each probe's device numbers are, as the comments said: a number the probe comes back
    // under with no comment is at its interface's place.
    std::map<std::pair<std::size_t, std::uint8_t>, std::uint32_t> pathOf;
    for (std::size_t index = 0; index < capture.events.size(); ++index) {
        const pcapng::CapturedUsbEvent& event = capture.events[index];
        const std::size_t probe = probeOf.at(event.interfaceId);
        std::vector<RecordedTransfer>& transfers = script.probes[probe].transfers;
        if (event.type == 'S') {
            RecordedTransfer transfer;
            transfer.frame = index + 1;
            transfer.type = event.transferType;
            transfer.endpoint = event.endpoint;
            transfer.device = event.device;
            transfer.hasSetup = event.hasSetup;
            std::memcpy(transfer.setup, event.setup, sizeof transfer.setup);
            transfer.length = event.length;
            std::vector<std::string>& paths = script.probes[probe].usbPaths;
            if (std::optional<std::string> path = platform::usbPathInComment(event.comment)) {
                auto known = std::find(paths.begin(), paths.end(), *path);
                if (known == paths.end())
                    known = paths.insert(paths.end(), std::move(*path));
                pathOf[{probe, event.device}] = static_cast<std::uint32_t>(known - paths.begin());
            } else if (transfers.empty() || transfers.back().device != event.device) {
                pathOf.try_emplace({probe, event.device}, 0);
            }
            transfer.usbPath = pathOf.at({probe, event.device});
            if (!(event.endpoint & 0x80))
                transfer.sent = event.data;
            open[{probe, event.urbId}] = transfers.size();
            transfers.push_back(std::move(transfer));
            continue;
        }
        auto found = open.find({probe, event.urbId});
        if (found == open.end())
            continue; // the capture began after its submission
        RecordedTransfer& transfer = transfers[found->second];
        open.erase(found);
        transfer.end = event.type == 'E' ? RecordedTransfer::End::Refused : RecordedTransfer::End::Completed;
        transfer.status = event.status;
        transfer.moved = std::min(event.length, transfer.length);
        if (event.endpoint & 0x80)
            transfer.received = event.data;
        if (transfer.received.size() > transfer.length)
            transfer.received.resize(transfer.length);
        transfer.completedAt = event.microseconds >= start ? event.microseconds - start : 0;
    }
    return script;
}

class ReplayDatabase final : public platform::DeviceDatabase {
public:
    explicit ReplayDatabase(ReplayWorld& world) : world_(world) {}

    bool bind() override { return true; }

    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid&) override
    {
        const std::lock_guard lock(world_.mutex_);
        auto set = std::make_unique<Set>();
        if (world_.mismatch_)
            return set;
        for (std::size_t i = 0; i < world_.probes_.size(); ++i) {
            const ReplayWorld::Probe& probe = world_.probes_[i];
            InterfaceEntry entry;
            entry.devicePath = world_.devicePath(i, world_.currentDevice(probe));
            entry.usb = probe.recorded.identity;
            set->entries.push_back(std::move(entry));
        }
        return set;
    }

    std::string usbPath(const std::string& devicePath) override
    {
        const std::lock_guard lock(world_.mutex_);
        if (auto parsed = world_.parsePath(devicePath))
            return world_.usbPathOf(world_.probes_[parsed->first], parsed->second);
        return devicePath;
    }

private:
    struct Set final : platform::InterfaceSet {
        std::vector<InterfaceEntry> entries;
        Status entry(std::uint32_t index, InterfaceEntry& entry) override
        {
            if (index >= entries.size())
                return Status::NoMoreItems;
            entry = entries[index];
            return Status::Ok;
        }
    };

    ReplayWorld& world_;
};

class ReplayPipeRequest final : public platform::PipeRequest {
public:
    ReplayPipeRequest(ReplayWorld& world, std::string devicePath, bool in)
        : world_(world), devicePath_(std::move(devicePath)), in_(in)
    {
    }

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override
    {
        if (!in_)
            return false;
        readInto_ = buffer;
        return submit({devicePath_, pcapng::UsbTransferType::Bulk, pipeInEndpoint, nullptr, {}, length});
    }

    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override
    {
        if (in_)
            return false;
        readInto_ = nullptr;
        return submit({devicePath_, pcapng::UsbTransferType::Bulk, pipeOutEndpoint, nullptr, std::span(buffer, length),
                       length});
    }

    WaitOutcome wait(std::uint32_t timeoutMs) override
    {
        if (!transfer_ || signalled_)
            return WaitOutcome::TimedOut;
        const bool ended = transfer_->end == RecordedTransfer::End::Completed && transfer_->status != platform::statusTimedOut &&
                           transfer_->status != platform::statusCancelled;
        if (!ended) {
            // It never completed in the capture: it does not here either.
            world_.clock_.sleep(timeoutMs);
            return WaitOutcome::TimedOut;
        }
        world_.reach(*transfer_);
        signalled_ = true;
        return WaitOutcome::Signalled;
    }

    std::optional<std::uint32_t> result() override
    {
        if (!transfer_ || !signalled_ || transfer_->status != 0)
            return std::nullopt;
        const RecordedTransfer& done = *transfer_;
        transfer_ = nullptr;
        if (in_ && readInto_)
            std::copy(done.received.begin(), done.received.end(), readInto_);
        return done.moved;
    }

    void cancel() override { transfer_ = nullptr; }

    platform::TransferStatus status() const override { return status_; }

private:
    bool submit(const ReplayWorld::Submission& submission)
    {
        transfer_ = world_.take(submission);
        signalled_ = false;
        if (!transfer_ || transfer_->end == RecordedTransfer::End::Refused) {
            status_ = transfer_ ? platform::transferStatusOf(transfer_->status) : platform::TransferStatus::Failed;
            transfer_ = nullptr;
            return false;
        }
        status_ = platform::transferStatusOf(transfer_->status);
        return true;
    }

    ReplayWorld& world_;
    std::string devicePath_;
    bool in_;
    const RecordedTransfer* transfer_ = nullptr;
    std::uint8_t* readInto_ = nullptr;
    bool signalled_ = false;
    platform::TransferStatus status_ = platform::TransferStatus::Failed;
};

class ReplayPipeFile final : public platform::PipeFile {
public:
    ReplayPipeFile(ReplayWorld& world, std::string devicePath, bool in)
        : world_(world), devicePath_(std::move(devicePath)), in_(in)
    {
    }

    std::unique_ptr<platform::PipeRequest> createRequest() override
    {
        return std::make_unique<ReplayPipeRequest>(world_, devicePath_, in_);
    }

    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        // As the capture took it: only the vendor request reaches the bus.
        if (code != platform::controlVendorRequest || inputLength != 16)
            return !world_.mismatch();
        const std::array<std::uint8_t, 8> setup = platform::vendorRequestSetup({input, inputLength});
        const RecordedTransfer* transfer =
            world_.take({devicePath_, pcapng::UsbTransferType::Control, 0x00, setup.data(), {}, 0});
        if (!transfer)
            return false;
        world_.reach(*transfer);
        return transfer->end == RecordedTransfer::End::Completed && transfer->status == 0;
    }

private:
    ReplayWorld& world_;
    std::string devicePath_;
    bool in_;
};

class ReplayPipeFiles final : public platform::PipeFiles {
public:
    explicit ReplayPipeFiles(ReplayWorld& world) : world_(world) {}

    platform::PipeOpenResult open(const std::string& name) override
    {
        const std::optional<platform::PipeFileName> parts = platform::splitPipeFileName(name);
        if (!parts || world_.mismatch())
            return {nullptr, platform::OpenFailure::Other};
        {
            const std::lock_guard lock(world_.mutex_);
            if (!world_.parsePath(parts->devicePath))
                return {nullptr, platform::OpenFailure::Other};
        }
        return {std::make_unique<ReplayPipeFile>(world_, parts->devicePath, parts->in), platform::OpenFailure::None};
    }

private:
    ReplayWorld& world_;
};

class ReplayGenericUsbDevice final : public platform::GenericUsbDevice {
public:
    ReplayGenericUsbDevice(ReplayWorld& world, std::string devicePath) : world_(world), devicePath_(std::move(devicePath)) {}

    std::optional<std::uint8_t> endpointCount() override { return 2; }
    std::optional<platform::UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) override
    {
        if (pipeIndex > 1)
            return std::nullopt;
        return platform::UsbPipeInformation{platform::UsbPipeType::Bulk, pipeIndex == 0 ? pipeInEndpoint : pipeOutEndpoint};
    }

    platform::UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) override
    {
        const RecordedTransfer* transfer = world_.take(
            {devicePath_, pcapng::UsbTransferType::Bulk, static_cast<std::uint8_t>(pipeId | 0x80), nullptr, {}, length});
        if (!transfer || transfer->end != RecordedTransfer::End::Completed)
            return {false, 0, platform::TransferStatus::Failed};
        world_.reach(*transfer);
        std::copy(transfer->received.begin(), transfer->received.end(), buffer);
        return {transfer->status == 0, transfer->moved, platform::transferStatusOf(transfer->status)};
    }

    platform::UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) override
    {
        const RecordedTransfer* transfer = world_.take({devicePath_, pcapng::UsbTransferType::Bulk,
                                                        static_cast<std::uint8_t>(pipeId & 0x7F), nullptr,
                                                        std::span(buffer, length), length});
        if (!transfer || transfer->end != RecordedTransfer::End::Completed)
            return {false, 0, platform::TransferStatus::Failed};
        world_.reach(*transfer);
        return {transfer->status == 0, transfer->moved, platform::transferStatusOf(transfer->status)};
    }

private:
    ReplayWorld& world_;
    std::string devicePath_;
};

class ReplayGenericUsb final : public platform::GenericUsb {
public:
    explicit ReplayGenericUsb(ReplayWorld& world) : world_(world) {}

    platform::GenericUsbOpenResult open(const std::string& devicePath) override
    {
        if (world_.mismatch())
            return {nullptr, platform::GenericUsbFailure::Device};
        {
            const std::lock_guard lock(world_.mutex_);
            if (!world_.parsePath(devicePath))
                return {nullptr, platform::GenericUsbFailure::Device};
        }
        return {std::make_unique<ReplayGenericUsbDevice>(world_, devicePath), platform::GenericUsbFailure::None};
    }

private:
    ReplayWorld& world_;
};

// The libusb 0.1 of a replay: each probe of the capture on bus 1 at its current device number,
// its serial string at index 3, one configuration with the endpoints its bulk transfers used.
class ReplayLibusb final : public Libusb0Library {
public:
    explicit ReplayLibusb(ReplayWorld& world) : world_(world) {}

    libusb0::usb_dev_handle* open(libusb0::usb_device* device) override
    {
        const std::lock_guard lock(mutex_);
        const std::optional<std::size_t> index = list_.indexOf(device);
        if (!index)
            return nullptr;
        const std::size_t probe = listed_.at(*index);
        std::uint8_t number;
        {
            const std::lock_guard worldLock(world_.mutex_);
            number = world_.currentDevice(world_.probes_.at(probe));
        }
        auto handle = std::make_unique<Handle>(probe, number);
        libusb0::usb_dev_handle* raw = handle.get();
        handles_.emplace(raw, std::move(handle));
        return raw;
    }

    int close(libusb0::usb_dev_handle* handle) override
    {
        const std::lock_guard lock(mutex_);
        return handles_.erase(handle) ? 0 : errorInvalid;
    }

    int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length) override
    {
        const std::optional<Handle> own = handleOf(handle);
        if (!own || length == 0)
            return errorInvalid;
        const std::string& serial = shown_.at(own->probe).serial;
        if (serial.empty() || index != serialIndex)
            return errorPipe;
        const std::size_t count = std::min(serial.size(), length - 1);
        std::copy_n(serial.begin(), count, buffer);
        buffer[count] = '\0';
        return static_cast<int>(count);
    }

    int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int) override
    {
        const std::optional<Handle> own = handleOf(handle);
        if (!own || size < 0)
            return errorInvalid;
        const auto* sent = reinterpret_cast<const std::uint8_t*>(bytes);
        const auto length = static_cast<std::uint32_t>(size);
        return answer(world_.take({world_.devicePath(own->probe, own->device), pcapng::UsbTransferType::Bulk,
                                   static_cast<std::uint8_t>(endpoint & 0x7F), nullptr, std::span(sent, length), length}),
                      nullptr);
    }

    int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int) override
    {
        const std::optional<Handle> own = handleOf(handle);
        if (!own || size < 0)
            return errorInvalid;
        return answer(world_.take({world_.devicePath(own->probe, own->device), pcapng::UsbTransferType::Bulk,
                                   static_cast<std::uint8_t>(endpoint | 0x80), nullptr, {}, static_cast<std::uint32_t>(size)}),
                      reinterpret_cast<std::uint8_t*>(bytes));
    }

    int setConfiguration(libusb0::usb_dev_handle* handle, int configuration) override
    {
        const std::optional<Handle> own = handleOf(handle);
        if (!own)
            return errorInvalid;
        const std::array<std::uint8_t, 8> setup = platform::setConfigurationSetup(static_cast<std::uint8_t>(configuration));
        return answer(world_.take({world_.devicePath(own->probe, own->device), pcapng::UsbTransferType::Control, 0x00,
                                   setup.data(), {}, 0}),
                      nullptr);
    }

    // Claims and resets are no transfers: the capture does not hold them, and they succeed.
    int claimInterface(libusb0::usb_dev_handle* handle, int interface) override
    {
        return handleOf(handle) && interface == 0 ? 0 : errorInvalid;
    }
    int releaseInterface(libusb0::usb_dev_handle* handle, int interface) override
    {
        return handleOf(handle) && interface == 0 ? 0 : errorInvalid;
    }
    int reset(libusb0::usb_dev_handle* handle) override { return handleOf(handle) ? 0 : errorInvalid; }

    int findBusses() override
    {
        rebuild();
        const std::lock_guard lock(mutex_);
        return static_cast<int>(list_.busCount());
    }
    int findDevices() override
    {
        rebuild();
        const std::lock_guard lock(mutex_);
        return static_cast<int>(list_.deviceCount());
    }
    libusb0::usb_bus* busses() override
    {
        const std::lock_guard lock(mutex_);
        return list_.busses();
    }

    // What each probe shows the library, from its capture.
    void learn(const std::vector<RecordedProbe>& probes)
    {
        for (const RecordedProbe& probe : probes) {
            Shown shown;
            shown.serial = probe.identity.serialNumber;
            shown.listing.vendorId = probe.identity.vendorId;
            shown.listing.productId = probe.identity.productId;
            shown.listing.serialIndex = shown.serial.empty() ? 0 : serialIndex;
            std::optional<std::uint8_t> in;
            std::optional<std::uint8_t> out;
            std::uint8_t value = 1;
            for (const RecordedTransfer& transfer : probe.transfers) {
                const std::array<std::uint8_t, 8> setConfiguration = platform::setConfigurationSetup(transfer.setup[2]);
                if (transfer.type == pcapng::UsbTransferType::Control &&
                    std::equal(setConfiguration.begin(), setConfiguration.end(), transfer.setup))
                    value = transfer.setup[2];
                else if (transfer.type == pcapng::UsbTransferType::Bulk)
                    ((transfer.endpoint & 0x80) ? in : out).emplace(transfer.endpoint);
                if (in && out)
                    break;
            }
            shown.listing.configurations = {
                UsbConfiguration{value, {{{Endpoint{in.value_or(pipeInEndpoint)}, Endpoint{out.value_or(pipeOutEndpoint)}}}}}};
            shown_.push_back(std::move(shown));
        }
    }

private:
    static constexpr std::uint8_t serialIndex = 3;

    struct Handle final : libusb0::usb_dev_handle {
        Handle(std::size_t p, std::uint8_t d) : probe(p), device(d) {}
        std::size_t probe;
        std::uint8_t device; // its number when it was opened
    };
    struct Shown {
        LibusbListing listing;
        std::string serial;
    };

    std::optional<Handle> handleOf(libusb0::usb_dev_handle* handle)
    {
        const std::lock_guard lock(mutex_);
        auto found = handles_.find(handle);
        if (found == handles_.end())
            return std::nullopt;
        return *found->second;
    }

    // The library's result for a transfer the capture answers: its status or its count, and an
    // IN transfer's bytes; a failure when the capture does not hold it.
    int answer(const RecordedTransfer* transfer, std::uint8_t* into)
    {
        if (!transfer)
            return errorIo;
        world_.reach(*transfer);
        if (transfer->status < 0)
            return transfer->status;
        if (into)
            std::copy(transfer->received.begin(), transfer->received.end(), into);
        return static_cast<int>(transfer->moved);
    }

    void rebuild()
    {
        std::vector<LibusbListing> listing;
        std::vector<std::size_t> listed;
        {
            // After a difference nothing more is there, so the command ends soon.
            const std::lock_guard worldLock(world_.mutex_);
            if (!world_.mismatch_)
                for (std::size_t i = 0; i < shown_.size(); ++i) {
                    listing.push_back(shown_[i].listing);
                    listed.push_back(i);
                }
        }
        const std::lock_guard lock(mutex_);
        list_.rebuild(listing);
        listed_ = std::move(listed);
    }

    ReplayWorld& world_;
    std::vector<Shown> shown_; // by probe
    std::mutex mutex_;         // for what follows
    LibusbBusList list_;
    std::vector<std::size_t> listed_; // the probe of each listed device
    std::map<libusb0::usb_dev_handle*, std::unique_ptr<Handle>> handles_;
};

// The replay's libraries: its libusb 0.1 under the names the library has, nothing else.
class ReplayLibraries final : public platform::DynamicLibraries {
public:
    explicit ReplayLibraries(ReplayWorld& world) : libusb_(world) {}

    std::unique_ptr<platform::DynamicLibrary> load(const std::string& name) override
    {
        if (std::find(std::begin(SimDynamicLibraries::libusbNames), std::end(SimDynamicLibraries::libusbNames), name) ==
            std::end(SimDynamicLibraries::libusbNames))
            return nullptr;
        libusb_.makeCurrent();
        return std::make_unique<Library>();
    }

    ReplayLibusb& libusb() { return libusb_; }

private:
    struct Library final : platform::DynamicLibrary {
        platform::EntryPoint resolve(const std::string& name) override { return Libusb0Library::entryPoint(name); }
    };
    ReplayLibusb libusb_;
};

ReplayWorld::ReplayWorld(ReplayScript script)
    : database_(std::make_unique<ReplayDatabase>(*this)), pipeFiles_(std::make_unique<ReplayPipeFiles>(*this)),
      genericUsb_(std::make_unique<ReplayGenericUsb>(*this)), libraries_(std::make_unique<ReplayLibraries>(*this))
{
    libraries_->libusb().learn(script.probes);
    for (RecordedProbe& probe : script.probes)
        probes_.push_back({std::move(probe), 0});
}

ReplayWorld::~ReplayWorld() = default;

platform::Services ReplayWorld::services()
{
    platform::Services services;
    services.clock = &clock_;
    services.pipeFiles = pipeFiles_.get();
    services.deviceDatabase = database_.get();
    services.genericUsb = genericUsb_.get();
    services.dynamicLibraries = libraries_.get();
    services.rights = &platform::unavailableRights();
    services.deviceConfiguration = &platform::unavailableDeviceConfiguration();
    services.deviceEvents = &platform::unavailableDeviceEvents();
    return services;
}

std::optional<std::string> ReplayWorld::mismatch() const
{
    const std::lock_guard lock(mutex_);
    return mismatch_;
}

std::string ReplayWorld::devicePath(std::size_t probe, std::uint8_t device) const
{
    return pathPrefix + std::to_string(probe) + ":" + std::to_string(device);
}

std::optional<std::pair<std::size_t, std::uint8_t>> ReplayWorld::parsePath(const std::string& path) const
{
    unsigned probe = 0;
    unsigned device = 0;
    char rest = 0;
    if (std::sscanf(path.c_str(), "replay:%u:%u%c", &probe, &device, &rest) != 2 || probe >= probes_.size() ||
        device > 255)
        return std::nullopt;
    return std::pair{static_cast<std::size_t>(probe), static_cast<std::uint8_t>(device)};
}

std::uint8_t ReplayWorld::currentDevice(const Probe& probe) const
{
    const std::vector<RecordedTransfer>& transfers = probe.recorded.transfers;
    if (transfers.empty())
        return 0;
    return transfers[std::min(probe.next, transfers.size() - 1)].device;
}

const std::string& ReplayWorld::usbPathOf(const Probe& probe, std::uint8_t device) const
{
    const std::vector<RecordedTransfer>& transfers = probe.recorded.transfers;
    const std::vector<std::string>& paths = probe.recorded.usbPaths;
    for (std::size_t i = std::min(probe.next, transfers.size()); i-- > 0;)
        if (transfers[i].device == device)
            return paths.at(transfers[i].usbPath);
    for (std::size_t i = probe.next; i < transfers.size(); ++i)
        if (transfers[i].device == device)
            return paths.at(transfers[i].usbPath);
    return paths.front();
}

const RecordedTransfer* ReplayWorld::take(const Submission& submission)
{
    const std::lock_guard lock(mutex_);
    if (mismatch_)
        return nullptr;
    const auto where = parsePath(submission.devicePath);
    if (!where)
        return nullptr;
    Probe& probe = probes_[where->first];
    const std::string sent =
        describe(submission.type, submission.endpoint, submission.setup, submission.sent, submission.length);
    if (probe.next >= probe.recorded.transfers.size()) {
        mismatch_ = "transfer " + std::to_string(probe.next + 1) + " of " + probe.recorded.usbPath +
                    " is not in the capture, which ends before it: the program sends " + sent;
        return nullptr;
    }
    const RecordedTransfer& recorded = probe.recorded.transfers[probe.next];
    const bool same = recorded.type == submission.type && recorded.endpoint == submission.endpoint &&
                      recorded.device == where->second &&
                      (submission.type == pcapng::UsbTransferType::Control
                           ? submission.setup && std::equal(recorded.setup, recorded.setup + 8, submission.setup)
                           : (submission.endpoint & 0x80) ? recorded.length == submission.length
                                                          : std::ranges::equal(recorded.sent, submission.sent));
    if (!same) {
        const std::string held =
            describe(recorded.type, recorded.endpoint, recorded.hasSetup ? recorded.setup : nullptr, recorded.sent, recorded.length);
        mismatch_ = "transfer " + std::to_string(recorded.frame) + " of the capture differs: the program sends " + sent +
                    (recorded.device != where->second ? " to device " + std::to_string(where->second) : std::string()) +
                    ", the capture holds " + held +
                    (recorded.device != where->second ? " to device " + std::to_string(recorded.device) : std::string());
        return nullptr;
    }
    ++probe.next;
    return &recorded;
}

void ReplayWorld::reach(const RecordedTransfer& transfer) { clock_.reach(std::chrono::microseconds(transfer.completedAt)); }

void ReplayClock::sleep(std::uint32_t ms)
{
    const std::lock_guard lock(mutex_);
    now_ += std::chrono::milliseconds(ms);
}

std::uint32_t ReplayClock::tickCount()
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now_).count());
}

std::optional<std::chrono::nanoseconds> ReplayClock::highResolutionNow()
{
    const std::lock_guard lock(mutex_);
    return now_;
}

void ReplayClock::reach(std::chrono::nanoseconds at)
{
    const std::lock_guard lock(mutex_);
    now_ = std::max(now_, at);
}

} // namespace sim
