#pragma once

#include <cstdint>
#include <string>

// The H prefix marks the hardware-access types every probe link shares: these two interfaces and
// HException, the one error a link raises.

// Root of every data link. Links are owned through std::unique_ptr<HDataLink> (or a base of it)
// and deleted through this virtual destructor, which releases the concrete link's device.
class HIOInterface {
public:
    HIOInterface() = default;
    HIOInterface(const HIOInterface&) = delete;
    HIOInterface& operator=(const HIOInterface&) = delete;
    virtual ~HIOInterface() = default;

    // Blocks until `length` bytes arrived, the time-out ran out or the link failed. Returns the
    // count placed; callers treat anything but `length` as a time-out. Some links raise instead.
    virtual std::int32_t read(std::uint8_t* buffer, std::int32_t length) = 0;
    // Same contract for sending.
    virtual std::int32_t write(const std::uint8_t* buffer, std::int32_t length) = 0;
};

class HDataLink : public HIOInterface {
public:
    static constexpr std::int32_t defaultTimeoutMs = 1000;

    // Discards buffered data in both directions. Links without buffers do nothing.
    virtual void purge() {}
    virtual void setTimeouts(std::int32_t first, std::int32_t second)
    {
        timeoutMs_ = first;
        secondTimeoutMs_ = second;
    }
    virtual void setTimeout(std::int32_t ms) { setTimeouts(ms, ms); }

    // Bounds every read and write of the links that bound their transfers.
    std::int32_t timeoutMs() const { return timeoutMs_; }
    // Carried beside the first; no link reads it.
    std::int32_t secondTimeoutMs() const { return secondTimeoutMs_; }

private:
    std::int32_t timeoutMs_ = defaultTimeoutMs;
    std::int32_t secondTimeoutMs_ = defaultTimeoutMs;
};

// Base of the links to the probe's own USB interface.
class UsbQuorvexDataLink : public HDataLink {
public:
    // Reads from IN endpoint `endpoint` (address endpoint | 0x80). Unsupported here: nothing moves.
    virtual std::int32_t readEndpoint(std::int32_t endpoint, std::uint8_t* buffer, std::int32_t length)
    {
        (void)endpoint;
        (void)buffer;
        (void)length;
        return 0;
    }
    // Exactly one USB transfer of at most `length` bytes, bounded by timeoutMs(); no split, no
    // retry, no exception. The count moved, or -1.
    virtual std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) = 0;
    virtual std::int32_t writePacket(const std::uint8_t* buffer, std::int32_t length) = 0;
    // Asks the USB stack to reset the probe where the access path allows it.
    virtual void resetDevice() = 0;
};

// Interface of the links that reach the probe through an FTDI USB bridge.
class Ftd2xxDataLinkInterface : public HDataLink {
public:
    virtual void setBitMode(std::uint8_t mask, std::uint8_t mode) = 0;
    virtual std::string text() const = 0;
    // One raw transfer from the bridge, status bytes included. The count, or -1; never raises.
    virtual std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) = 0;
    // One bridge vendor request; true when the device took it. Never raises.
    virtual bool vendorRequest(std::int32_t request, std::int32_t value, std::int32_t index) = 0;
};
