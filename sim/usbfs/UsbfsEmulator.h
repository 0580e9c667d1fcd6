#pragma once

#include "UsbTestbed.h"

#include <umockdev.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::usbfs {

// The device behind an emulated usbfs node. Called on umockdev's worker thread, one call at a
// time.
class UsbFarEnd {
public:
    virtual ~UsbFarEnd() = default;

    // Bytes the host sent to an OUT endpoint; false stalls the transfer.
    virtual bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) = 0;
    // What an IN transfer of up to `capacity` bytes brings, asked again while none; `waited` is
    // how long the transfer has been outstanding.
    virtual std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                            std::chrono::steady_clock::duration waited) = 0;
    // A vendor request to the device without data stage; false stalls it.
    virtual bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) = 0;
    // False once the device has dropped off the bus. Asked after every call above: the transfer
    // of the call that found it gone ends with ESHUTDOWN, as a kernel ends it at an unplug.
    virtual bool onBus() const { return true; }
};

struct ControlRecord {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;

    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

// The kernel's usbdevfs interface of one device node, answered in the test process through a
// umockdev ioctl handler: descriptors read from the node, capabilities, connection info, speed,
// claiming and releasing interfaces, URB submission, reaping and discarding, synchronous control
// transfers, and a kernel driver bound on an interface (asked for, detached, attached again).
// Bulk URBs go to the far end; standard control requests are answered from the descriptors,
// vendor requests go to the far end. Once the far end has left the bus, outstanding URBs end with
// ESHUTDOWN and every request but reaping fails with ENODEV.
class UsbfsEmulator {
public:
    // `deviceSysPath`, when given, is the device's sysfs path ("/sys/devices/.../1-2"): each of its
    // interfaces' "driver" link then shows what holds the interface, as a kernel's does ("usbfs"
    // for a program's claim, the kernel driver's name, none when free).
    UsbfsEmulator(UMockdevTestbed* testbed, std::string node, std::vector<std::uint8_t> descriptors, UsbFarEnd& farEnd,
                  std::string deviceSysPath = {});
    ~UsbfsEmulator();
    UsbfsEmulator(const UsbfsEmulator&) = delete;
    UsbfsEmulator& operator=(const UsbfsEmulator&) = delete;

    // URBs submitted and not yet reaped (waiting for the device or for the host to reap).
    std::size_t urbsInFlight() const;
    std::uint32_t urbsSubmitted() const;
    std::uint32_t urbsDiscarded() const;
    // Times the node was opened.
    std::uint32_t opens() const;
    // While set, a discard is taken but does not end the URB: like a controller slow to unlink
    // it, the URB ends only when the device serves it.
    void holdDiscarded(bool hold);
    bool interfaceClaimed(unsigned interface) const;
    // Every control transfer the host sent, standard ones included, in order.
    std::vector<ControlRecord> controlTransfers() const;
    // ioctl request codes the emulation does not know (answered ENOTTY).
    std::vector<unsigned long> unknownRequests() const;

    // A kernel driver (a serial driver, say) bound on `interface`: a claim is refused until the
    // disconnect-and-claim ioctl or the disconnect ioctl has detached it; the connect ioctl binds
    // it again once the interface is free.
    void bindKernelDriver(unsigned interface, std::string name);
    // An older kernel: no disconnect-and-claim ioctl (ENOTTY), detaching takes the disconnect ioctl.
    void setDisconnectClaim(bool supported);
    // The kernel driver bound on `interface` now; empty when none.
    std::string kernelDriver(unsigned interface) const;
    std::uint32_t kernelDriverDetaches() const;
    std::uint32_t kernelDriverAttaches() const;
    // The device has left the bus.
    bool gone() const;
    // URBs that ended with ESHUTDOWN when it did.
    std::uint32_t urbsShutDown() const;

private:
    struct Urb {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* urb;    // our reference on the client's struct, kept until reaped
        UMockdevIoctlData* buffer; // the URB's buffer, owned by `urb`; null when it has none
        std::chrono::steady_clock::time_point submitted;
    };

    static gboolean onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static gboolean onRead(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void onConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);

    // Each returns the ioctl's result, or -errno.
    long ioctl(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    long submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long control(UMockdevIoctlData* arg);
    long claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool take);
    long getDriver(UMockdevIoctlData* arg);
    long disconnectClaim(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long driverIoctl(UMockdevIoctlData* arg);
    // What holds `interface`: "usbfs" for a program's claim, the kernel driver's name, or empty.
    std::string holder(unsigned interface) const;
    // Lets go of whatever holds `interface`, as the kernel's disconnect does.
    void disconnectInterface(unsigned interface);
    // Brings the interfaces' sysfs driver links up to date with what holds them.
    void showDrivers();
    // Checks the far end after a call to it; ends everything outstanding when it has left.
    bool stillOnBus();
    // A control request with its data stage; the count moved, or -errno.
    long answerControl(const ControlRecord& setup, std::uint8_t* data);
    // Brings outstanding IN URBs of `client` forward when the device has something for them.
    void serveIn(UMockdevIoctlClient* client);
    void finish(Urb urb, int status, int actualLength);
    void drop(Urb& urb);

    UMockdevTestbed* testbed_;
    std::string node_;
    std::vector<std::uint8_t> descriptors_;
    UsbFarEnd& farEnd_;
    UMockdevIoctlBase* handler_;

    mutable std::mutex mutex_;
    std::deque<Urb> waiting_; // submitted, not complete
    std::deque<Urb> done_;    // complete, not reaped
    std::map<UMockdevIoctlClient*, std::size_t> readOffsets_;
    std::map<unsigned, UMockdevIoctlClient*> claims_;
    std::uint32_t submitted_ = 0;
    std::uint32_t discarded_ = 0;
    bool holdDiscarded_ = false;
    std::uint32_t opens_ = 0;
    std::vector<ControlRecord> controls_;
    std::vector<unsigned long> unknown_;
    std::vector<UMockdevIoctlData*> released_; // reaped URBs, let go once the reap completed
    std::map<unsigned, std::string> kernelDrivers_; // the driver that binds to a free interface
    std::map<unsigned, bool> kernelBound_;
    bool disconnectClaim_ = true;
    std::uint32_t detaches_ = 0;
    std::uint32_t attaches_ = 0;
    bool gone_ = false;
    std::uint32_t shutDown_ = 0;
    std::string deviceSysDir_;                    // in the testbed's root; empty: no links kept
    std::map<unsigned, std::string> shownDriver_; // what each interface's link names now
};

// A device added to a testbed with its usbfs node answered by the emulation.
struct EmulatedDevice {
    EmulatedDevice(UsbTestbed& testbed, const FakeUsbDevice& device, UsbFarEnd& farEnd)
        : node(testbed.add(device)),
          usbfs(testbed.get(), node, UsbTestbed::descriptorsOf(device), farEnd, UsbTestbed::sysPath(device))
    {
    }

    std::string node;
    UsbfsEmulator usbfs;
};

} // namespace sim::usbfs
