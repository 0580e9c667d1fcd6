#include "UsbfsEmulator.h"

#include "platform/ByteOrder.h"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace sim::usbfs {
namespace {

// Follows the pointer in the ioctl argument to sizeof(T) bytes of the client's memory. The result
// is null when that memory cannot be reached, which the callers turn into EFAULT; what is written
// through it goes back to the client on completion.
template <typename T>
T* resolved(UMockdevIoctlData* arg)
{
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
    return data ? reinterpret_cast<T*>(data->data) : nullptr;
}

} // namespace

UsbfsEmulator::UsbfsEmulator(UMockdevTestbed* testbed, std::string node, std::vector<std::uint8_t> descriptors,
                             UsbFarEnd& farEnd, std::string deviceSysPath)
    : testbed_(testbed), node_(std::move(node)), descriptors_(std::move(descriptors)), farEnd_(farEnd),
      handler_(umockdev_ioctl_base_new())
{
    if (!deviceSysPath.empty()) {
        gchar* root = umockdev_testbed_get_root_dir(testbed_);
        deviceSysDir_ = std::string(root) + deviceSysPath;
        g_free(root);
    }
    g_signal_connect(handler_, "handle-ioctl", reinterpret_cast<GCallback>(&UsbfsEmulator::onIoctl), this);
    g_signal_connect(handler_, "handle-read", reinterpret_cast<GCallback>(&UsbfsEmulator::onRead), this);
    g_signal_connect(handler_, "client-connected", reinterpret_cast<GCallback>(&UsbfsEmulator::onConnected), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node_.c_str(), handler_, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(handler_);
        throw std::runtime_error("cannot attach the usbfs emulation to " + node_ + ": " + message);
    }
}

UsbfsEmulator::~UsbfsEmulator()
{
    // Detaching comes before the queues are emptied, so that the node no longer leads to this
    // handler while its URBs are let go. The signals carry a raw pointer to this object and are
    // disconnected before the handler's reference is dropped.
    umockdev_testbed_detach_ioctl(testbed_, node_.c_str(), nullptr);
    {
        std::lock_guard lock(mutex_);
        for (Urb& urb : waiting_)
            drop(urb);
        for (Urb& urb : done_)
            drop(urb);
    }
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
}

gboolean UsbfsEmulator::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto* emulator = static_cast<UsbfsEmulator*>(self);
    std::lock_guard lock(emulator->mutex_);
    long result = emulator->ioctl(client, umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client));
    emulator->showDrivers();
    if (result < 0)
        umockdev_ioctl_client_complete(client, -1, static_cast<gint>(-result));
    else
        umockdev_ioctl_client_complete(client, result, 0);
    // A reaped URB is written back to the client by the completion; only then let it go.
    for (UMockdevIoctlData* urb : emulator->released_)
        g_object_unref(urb);
    emulator->released_.clear();
    return TRUE;
}

// usbfs gives the device descriptor and every configuration descriptor from the node's start.
gboolean UsbfsEmulator::onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto* emulator = static_cast<UsbfsEmulator*>(self);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::size_t moved = 0;
    {
        std::lock_guard lock(emulator->mutex_);
        // Each client has its own read position, created as 0 at its first read. With 50 bytes of
        // descriptors, a read of 18 leaves it at 18; a read of 256 then moves the other 32 and,
        // being short, sets it back to 0. A read of exactly 50 leaves it at the end, so the next
        // one returns 0 bytes and rewinds.
        std::size_t& offset = emulator->readOffsets_[client];
        const std::size_t left = emulator->descriptors_.size() - std::min(offset, emulator->descriptors_.size());
        const auto asked = static_cast<std::size_t>(std::max(arg->data_len, 0));
        moved = std::min(left, asked);
        std::copy_n(emulator->descriptors_.begin() + static_cast<std::ptrdiff_t>(offset), moved, arg->data);
        offset += moved;
        // The reader has seen the end (a short read); its next read starts over, as after the
        // seek to the start it makes before reading them again.
        if (moved < asked)
            offset = 0;
    }
    umockdev_ioctl_client_complete(client, static_cast<glong>(moved), 0);
    return TRUE;
}

// umockdev gives a new descriptor a fresh client, possibly at the address of one closed before it,
// and does not always report the closing; whatever a client of that address held belonged to a
// descriptor that is gone, and is let go as the kernel does on close.
void UsbfsEmulator::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto* emulator = static_cast<UsbfsEmulator*>(self);
    std::lock_guard lock(emulator->mutex_);
    ++emulator->opens_;
    emulator->readOffsets_.erase(client);
    std::erase_if(emulator->claims_, [client](const auto& claim) { return claim.second == client; });
    emulator->showDrivers();
    for (std::deque<Urb>* queue : {&emulator->waiting_, &emulator->done_}) {
        for (Urb& urb : *queue)
            if (urb.client == client)
                emulator->drop(urb);
        std::erase_if(*queue, [](const Urb& urb) { return urb.urb == nullptr; });
    }
}

long UsbfsEmulator::ioctl(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg)
{
    // A node whose device has gone still hands back what completed; anything else fails.
    if (gone_ && request != USBDEVFS_REAPURBNDELAY)
        return -ENODEV;
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        auto* caps = resolved<__u32>(arg);
        if (!caps)
            return -EFAULT;
        *caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        return 0;
    }
    case USBDEVFS_CONNECTINFO: {
        auto* info = resolved<usbdevfs_connectinfo>(arg);
        if (!info)
            return -EFAULT;
        info->devnum = 2;
        info->slow = 0;
        return 0;
    }
    // The speed is the ioctl's return value and nothing is written to the argument.
    case USBDEVFS_GET_SPEED:
        return USB_SPEED_HIGH;
    case USBDEVFS_CLAIMINTERFACE:
        return claim(client, arg, true);
    case USBDEVFS_RELEASEINTERFACE:
        return claim(client, arg, false);
    case USBDEVFS_SUBMITURB:
        return submit(client, arg);
    case USBDEVFS_REAPURBNDELAY:
        return reap(client, arg);
    case USBDEVFS_DISCARDURB:
        return discard(client, arg);
    case USBDEVFS_CONTROL:
        return control(arg);
    case USBDEVFS_GETDRIVER:
        return getDriver(arg);
    case USBDEVFS_DISCONNECT_CLAIM:
        // ENOTTY is how a kernel that lacks this request answers, so turning the flag off lets a
        // client's other way of detaching a driver be exercised.
        if (!disconnectClaim_)
            return -ENOTTY;
        return disconnectClaim(client, arg);
    case USBDEVFS_IOCTL:
        return driverIoctl(arg);
    default:
        // Kept for unknownRequests, so that a test can see which requests went unanswered.
        unknown_.push_back(request);
        return -ENOTTY;
    }
}

// Claiming again from the same client succeeds and changes nothing. A claim by another client or a
// bound kernel driver gives EBUSY, and a release by a client that does not hold the claim gives
// EINVAL.
long UsbfsEmulator::claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool take)
{
    auto* interface = resolved<unsigned int>(arg);
    if (!interface)
        return -EFAULT;
    auto claimed = claims_.find(*interface);
    if (take) {
        if (claimed != claims_.end())
            return claimed->second == client ? 0 : -EBUSY;
        if (kernelBound_[*interface])
            return -EBUSY;
        claims_[*interface] = client;
        return 0;
    }
    if (claimed == claims_.end() || claimed->second != client)
        return -EINVAL;
    claims_.erase(claimed);
    return 0;
}

// A usbfs claim is looked at before the kernel driver, and an empty name means nobody holds the
// interface. The lookup with at() relies on kernelBound_ being set to true only for interfaces
// that have a name in kernelDrivers_.
std::string UsbfsEmulator::holder(unsigned interface) const
{
    if (claims_.count(interface))
        return "usbfs";
    auto bound = kernelBound_.find(interface);
    if (bound != kernelBound_.end() && bound->second)
        return kernelDrivers_.at(interface);
    return {};
}

void UsbfsEmulator::showDrivers()
{
    if (deviceSysDir_.empty())
        return;
    const std::string name = std::filesystem::path(deviceSysDir_).filename().string();
    std::set<unsigned> interfaces{0};
    for (const auto& [interface, driver] : kernelDrivers_)
        interfaces.insert(interface);
    for (const auto& [interface, client] : claims_)
        interfaces.insert(interface);
    for (unsigned interface : interfaces) {
        const std::string driver = holder(interface);
        if (shownDriver_[interface] == driver)
            continue;
        shownDriver_[interface] = driver;
        const std::filesystem::path link = deviceSysDir_ + "/" + name + ":1." + std::to_string(interface) + "/driver";
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        // The kernel's link, relative from the interface to the driver under the bus.
        if (!driver.empty())
            std::filesystem::create_symlink("../../../../../../bus/usb/drivers/" + driver, link, ignored);
    }
}

// Takes away whichever holder there is. Ending a usbfs claim is not counted as a detach, and a
// detached driver keeps its name in kernelDrivers_ so that a later USBDEVFS_CONNECT can bind it
// again.
void UsbfsEmulator::disconnectInterface(unsigned interface)
{
    if (claims_.erase(interface) != 0)
        return;
    if (kernelBound_[interface]) {
        kernelBound_[interface] = false;
        ++detaches_;
    }
}

long UsbfsEmulator::getDriver(UMockdevIoctlData* arg)
{
    auto* query = resolved<usbdevfs_getdriver>(arg);
    if (!query)
        return -EFAULT;
    const std::string name = holder(query->interface);
    if (name.empty())
        return -ENODATA;
    std::memset(query->driver, 0, sizeof query->driver);
    // One byte less than the field is copied, so a long name is cut and the zero fill leaves a
    // terminator.
    name.copy(query->driver, sizeof query->driver - 1);
    return 0;
}

// Removes the present holder and claims in one step, without the gap between two requests in which
// someone else could take the interface. The flags count only when there is a holder.
long UsbfsEmulator::disconnectClaim(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    auto* request = resolved<usbdevfs_disconnect_claim>(arg);
    if (!request)
        return -EFAULT;
    const std::string name = holder(request->interface);
    if (!name.empty()) {
        const std::string asked(request->driver, strnlen(request->driver, sizeof request->driver));
        // With this flag only the named driver may be displaced: if ftdi_sio is bound and the
        // caller names usbfs, the request ends with EBUSY and the binding stays. The next flag is
        // the reverse and spares the named one.
        if ((request->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && name != asked)
            return -EBUSY;
        if ((request->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && name == asked)
            return -EBUSY;
        disconnectInterface(request->interface);
    }
    claims_[request->interface] = client;
    return 0;
}

long UsbfsEmulator::driverIoctl(UMockdevIoctlData* arg)
{
    auto* command = resolved<usbdevfs_ioctl>(arg);
    if (!command || command->ifno < 0)
        return -EFAULT;
    const auto interface = static_cast<unsigned>(command->ifno);
    // ioctl_code is a signed int; going through unsigned first keeps a code with its top bit set
    // from being sign-extended, so that it compares equal to the request constants.
    const auto code = static_cast<unsigned long>(static_cast<unsigned>(command->ioctl_code));
    if (code == USBDEVFS_DISCONNECT) {
        if (holder(interface).empty())
            return -ENODATA;
        disconnectInterface(interface);
        return 0;
    }
    if (code == USBDEVFS_CONNECT) {
        // Connecting reports 1 when a driver was bound and 0 when none is known for the interface;
        // a holder of either kind gives EBUSY.
        if (!holder(interface).empty())
            return -EBUSY;
        if (!kernelDrivers_.count(interface))
            return 0; // no driver wants it
        kernelBound_[interface] = true;
        ++attaches_;
        return 1;
    }
    unknown_.push_back(code);
    return -ENOTTY;
}

// Notices that the far end has left and ends what was outstanding. Callers ask after handing the
// far end a transfer, since that is when it may leave. The waiting URBs move to done_ with
// ESHUTDOWN and can still be reaped, but iterators into waiting_ are invalid after a false result.
bool UsbfsEmulator::stillOnBus()
{
    if (gone_)
        return false;
    if (farEnd_.onBus())
        return true;
    gone_ = true;
    shutDown_ += static_cast<std::uint32_t>(waiting_.size());
    for (Urb& urb : waiting_)
        finish(urb, -ESHUTDOWN, 0);
    waiting_.clear();
    claims_.clear();
    return false;
}

// Accepts a URB and decides when it completes: control and bulk OUT are carried out here and go to
// done_ at once, while bulk IN is queued for reap. A transfer that fails at the device still
// returns 0, with the failure in the URB's status; a negative result means the URB was not
// accepted.
long UsbfsEmulator::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (!urbData)
        return -EFAULT;
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    if (urb->buffer_length < 0)
        return -EINVAL;
    UMockdevIoctlData* buffer = nullptr;
    if (urb->buffer_length > 0) {
        buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(urb->buffer_length), nullptr);
        if (!buffer)
            return -EFAULT;
    }
    // The buffer of a control URB starts with the 8-byte setup packet. This check also guarantees
    // that the buffer is not null when the setup is read below.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length < 8)
        return -EINVAL;
    if (urb->type != USBDEVFS_URB_TYPE_BULK && urb->type != USBDEVFS_URB_TYPE_CONTROL)
        return -EINVAL;
    if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        // As the kernel does, a bulk URB on an unclaimed interface claims it for the caller.
        if (kernelBound_[0])
            return -EBUSY;
        // Bulk traffic is tied to interface 0. try_emplace leaves an existing claim alone, so the
        // comparison after it tells whether the caller holds it.
        auto claimed = claims_.try_emplace(0, client).first;
        if (claimed->second != client)
            return -EBUSY;
    }

    ++submitted_;
    Urb entry{client, urbData, buffer, std::chrono::steady_clock::now()};
    // The URB outlives this request, so it needs a reference of its own, given up after the reap
    // or in drop. The buffer is reached through the URB and takes none.
    g_object_ref(urbData);
    urb->status = -EINPROGRESS;
    urb->actual_length = 0;

    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        const std::uint8_t* setup = buffer->data;
        const std::span<const std::uint8_t> fields(setup, 8);
        ControlRecord record{setup[0], setup[1], loadLe16(fields, 2), loadLe16(fields, 4), loadLe16(fields, 6)};
        // The data stage must fit behind the setup packet: a 72-byte buffer with a wLength of 255
        // is answered with at most 64 bytes, and the record shows 64.
        if (record.length > urb->buffer_length - 8)
            record.length = static_cast<std::uint16_t>(urb->buffer_length - 8);
        long moved = answerControl(record, buffer->data + 8);
        finish(entry, moved < 0 ? static_cast<int>(moved) : 0, moved < 0 ? 0 : static_cast<int>(moved));
        return 0;
    }
    if (!(urb->endpoint & USB_DIR_IN)) {
        // The far end gets the bytes before its presence is checked, so the transfer that makes
        // the device leave has been delivered and still ends with ESHUTDOWN. It was never in
        // waiting_, so it is counted separately.
        bool taken = farEnd_.bulkOut(urb->endpoint, {buffer ? buffer->data : nullptr,
                                                      static_cast<std::size_t>(urb->buffer_length)});
        if (!stillOnBus()) {
            ++shutDown_;
            finish(entry, -ESHUTDOWN, 0);
        }
        else
            finish(entry, taken ? 0 : -EPIPE, taken ? urb->buffer_length : 0);
        return 0;
    }
    // The submission time stored in the entry lets the far end judge how long the read has been
    // pending when reap asks for data.
    waiting_.push_back(entry);
    return 0;
}

// Completes this client's waiting INs in the order they were submitted, until the far end has no
// answer. No value leaves the URB waiting, whereas an empty vector completes it with 0 bytes.
void UsbfsEmulator::serveIn(UMockdevIoctlClient* client)
{
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        auto* urb = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
        if (it->client != client) {
            ++it;
            continue;
        }
        std::optional<std::vector<std::uint8_t>> bytes =
            farEnd_.bulkIn(urb->endpoint, static_cast<std::size_t>(urb->buffer_length),
                           std::chrono::steady_clock::now() - it->submitted);
        if (!stillOnBus())
            return; // every outstanding URB has ended
        if (!bytes)
            return; // later URBs wait behind this one
        const std::size_t moved = std::min(bytes->size(), static_cast<std::size_t>(urb->buffer_length));
        if (moved > 0)
            std::memcpy(it->buffer->data, bytes->data(), moved);
        // The entry is copied before erase destroys it in the queue.
        Urb ready = *it;
        it = waiting_.erase(it);
        finish(ready, 0, static_cast<int>(moved));
    }
}

// IN data is fetched only here, so a read makes progress when its client polls. One URB is
// returned for each call, the earliest finished first; with none left the result is EAGAIN, or
// ENODEV once the device has gone.
long UsbfsEmulator::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    serveIn(client);
    auto ready = std::find_if(done_.begin(), done_.end(), [client](const Urb& urb) { return urb.client == client; });
    if (ready == done_.end())
        return gone_ ? -ENODEV : -EAGAIN;
    // The kernel writes the URB's own address back into the caller's pointer.
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    if (!slot || !umockdev_ioctl_data_set_ptr(slot, 0, ready->urb))
        return -EFAULT;
    // The reference moves to released_ because the client's copy of the URB is written during
    // completion, after this returns. If the pointer could not be stored, the URB has stayed in
    // done_ and can be reaped later.
    released_.push_back(ready->urb);
    done_.erase(ready);
    return 0;
}

// The URB is identified by its address in the client's memory. One that has already finished is no
// longer in waiting_, so discarding it gives EINVAL and it remains to be reaped.
long UsbfsEmulator::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    gulong address = 0;
    std::memcpy(&address, arg->data, std::min(sizeof address, static_cast<std::size_t>(std::max(arg->data_len, 0))));
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Urb& urb) {
        return urb.client == client && urb.urb->client_addr == address;
    });
    if (it == waiting_.end())
        return -EINVAL;
    ++discarded_;
    // While discards are held, the request succeeds and is counted but the URB keeps waiting, so
    // it can still complete with data.
    if (holdDiscarded_)
        return 0;
    Urb urb = *it;
    waiting_.erase(it);
    // The discarded URB has to be reaped like any other; ENOENT in its status tells the client
    // that it was cancelled.
    finish(urb, -ENOENT, 0);
    return 0;
}

// The synchronous form of a control transfer: the result is the byte count or the error itself,
// and no URB is involved. With a wLength of 0 there is no data stage and data stays null.
long UsbfsEmulator::control(UMockdevIoctlData* arg)
{
    UMockdevIoctlData* transferData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
    if (!transferData)
        return -EFAULT;
    auto* transfer = reinterpret_cast<usbdevfs_ctrltransfer*>(transferData->data);
    std::uint8_t* data = nullptr;
    if (transfer->wLength > 0) {
        UMockdevIoctlData* buffer =
            umockdev_ioctl_data_resolve(transferData, offsetof(usbdevfs_ctrltransfer, data), transfer->wLength, nullptr);
        if (!buffer)
            return -EFAULT;
        data = buffer->data;
    }
    return answerControl({transfer->bRequestType, transfer->bRequest, transfer->wValue, transfer->wIndex,
                          transfer->wLength},
                         data);
}

// Answers both forms of control transfer. Vendor requests without data go to the far end, standard
// reads are served from the descriptors, and the rest end with EPIPE as a stall would. data must
// have room for setup.length bytes.
long UsbfsEmulator::answerControl(const ControlRecord& setup, std::uint8_t* data)
{
    // Recorded before it is judged, so refused requests show up in controlTransfers too.
    controls_.push_back(setup);
    const unsigned type = setup.requestType & USB_TYPE_MASK;
    if (type == USB_TYPE_VENDOR && !(setup.requestType & USB_DIR_IN) && setup.length == 0) {
        const bool taken = farEnd_.vendorOut(setup.request, setup.value, setup.index);
        if (!stillOnBus())
            return -ESHUTDOWN;
        return taken ? 0 : -EPIPE;
    }
    if (type != USB_TYPE_STANDARD || !(setup.requestType & USB_DIR_IN))
        return -EPIPE;
    std::span<const std::uint8_t> answer;
    // Declared outside the branches because answer may point at it until the copy at the end.
    std::uint8_t configuration = 0;
    if (setup.request == USB_REQ_GET_CONFIGURATION && descriptors_.size() > USB_DT_DEVICE_SIZE + 5) {
        // The configuration value is byte 5 of the configuration descriptor, which follows the
        // 18-byte device descriptor. Index 23 holds 1 in what usbDescriptors builds.
        configuration = descriptors_[USB_DT_DEVICE_SIZE + 5];
        answer = {&configuration, 1};
    } else if (setup.request == USB_REQ_GET_DESCRIPTOR && setup.value >> 8 == USB_DT_DEVICE) {
        answer = std::span(descriptors_).first(std::min<std::size_t>(USB_DT_DEVICE_SIZE, descriptors_.size()));
    } else if (setup.request == USB_REQ_GET_DESCRIPTOR && setup.value >> 8 == USB_DT_CONFIG) {
        answer = std::span(descriptors_).subspan(std::min<std::size_t>(USB_DT_DEVICE_SIZE, descriptors_.size()));
    } else {
        return -EPIPE;
    }
    // A host may ask for less than there is: a length of 9 returns the first 9 of the 32
    // configuration bytes, and 255 returns all 32.
    const std::size_t moved = std::min<std::size_t>(answer.size(), setup.length);
    if (moved > 0)
        std::memcpy(data, answer.data(), moved);
    return static_cast<long>(moved);
}

// Writes the outcome into the URB and queues it for reaping. The reference passes to done_ along
// with the entry, so the caller must take its own entry out of waiting_ without dropping it.
void UsbfsEmulator::finish(Urb urb, int status, int actualLength)
{
    auto* fields = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
    fields->status = status;
    fields->actual_length = actualLength;
    done_.push_back(urb);
}

// Gives up the reference and leaves nulls behind, so a second call on the same entry does nothing.
void UsbfsEmulator::drop(Urb& urb)
{
    if (urb.urb)
        g_object_unref(urb.urb);
    urb.urb = nullptr;
    urb.buffer = nullptr;
}

// Counts finished URBs that have not been reaped as well as those still waiting.
std::size_t UsbfsEmulator::urbsInFlight() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size() + done_.size();
}

// Refused submissions are not included; the count rises only after the checks in submit have
// passed.
std::uint32_t UsbfsEmulator::urbsSubmitted() const
{
    std::lock_guard lock(mutex_);
    return submitted_;
}

std::uint32_t UsbfsEmulator::urbsDiscarded() const
{
    std::lock_guard lock(mutex_);
    return discarded_;
}

// Turning this off does not end URBs whose discard was held earlier; they wait for data, another
// discard or the device's leaving.
void UsbfsEmulator::holdDiscarded(bool hold)
{
    std::lock_guard lock(mutex_);
    holdDiscarded_ = hold;
}

std::uint32_t UsbfsEmulator::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

// True for a claim by any client, including one made implicitly by a bulk URB.
bool UsbfsEmulator::interfaceClaimed(unsigned interface) const
{
    std::lock_guard lock(mutex_);
    return claims_.count(interface) != 0;
}

std::vector<ControlRecord> UsbfsEmulator::controlTransfers() const
{
    std::lock_guard lock(mutex_);
    return controls_;
}

std::vector<unsigned long> UsbfsEmulator::unknownRequests() const
{
    std::lock_guard lock(mutex_);
    return unknown_;
}

void UsbfsEmulator::bindKernelDriver(unsigned interface, std::string name)
{
    std::lock_guard lock(mutex_);
    kernelDrivers_[interface] = std::move(name);
    kernelBound_[interface] = true;
    showDrivers();
}

void UsbfsEmulator::setDisconnectClaim(bool supported)
{
    std::lock_guard lock(mutex_);
    disconnectClaim_ = supported;
}

// Reports the bound driver even if a usbfs claim exists, unlike holder. It does its own lookup
// under the lock.
std::string UsbfsEmulator::kernelDriver(unsigned interface) const
{
    std::lock_guard lock(mutex_);
    auto bound = kernelBound_.find(interface);
    return bound != kernelBound_.end() && bound->second ? kernelDrivers_.at(interface) : std::string();
}

std::uint32_t UsbfsEmulator::kernelDriverDetaches() const
{
    std::lock_guard lock(mutex_);
    return detaches_;
}

std::uint32_t UsbfsEmulator::kernelDriverAttaches() const
{
    std::lock_guard lock(mutex_);
    return attaches_;
}

// Reports what the last transfer found and does not ask the far end, so a device that has left
// shows here only after the host has tried to use it.
bool UsbfsEmulator::gone() const
{
    std::lock_guard lock(mutex_);
    return gone_;
}

// Includes waiting URBs ended by the departure and a bulk OUT during which the device left.
std::uint32_t UsbfsEmulator::urbsShutDown() const
{
    std::lock_guard lock(mutex_);
    return shutDown_;
}

} // namespace sim::usbfs
