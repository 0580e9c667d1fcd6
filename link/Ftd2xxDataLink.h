#pragma once

#include "link/HDataLink.h"

#include <array>
#include <cstdint>
#include <string>

// Removes the bridge's two status bytes from every packet of `packetSize` bytes in `raw`
// (the last packet may be shorter) and appends the payload to `destination`. Returns the
// number of payload bytes appended; a last packet of 2 bytes or fewer gives nothing.
std::int32_t stripStatusBytes(const std::uint8_t* raw, std::int32_t rawCount, std::int32_t packetSize,
                              std::uint8_t* destination);

// What belongs to the FTDI bridge chip: channel selection, a receive buffer free of status
// bytes, and the purge, latency-timer and bit-mode requests. The transport is left open.
// read() and write() report trouble by their count and never raise.
class Ftd2xxDataLink : public Ftd2xxDataLinkInterface {
public:
    static constexpr std::int32_t rxBufferSize = 4096;
    static constexpr std::int32_t vendorRequestAttempts = 10;
    static constexpr std::uint32_t vendorRequestPauseMs = 10;

    // Channel 1..3 selects that channel; any other value the first one.
    explicit Ftd2xxDataLink(std::int32_t channel);
    ~Ftd2xxDataLink() override = default;

    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    void purge() override;
    void setBitMode(std::uint8_t mask, std::uint8_t mode) override;
    std::string text() const override { return linkText; }

    void setLatencyTimer(std::int32_t ms);

    std::int32_t channelNumber() const { return channelNumber_; }
    std::int32_t requestIndex() const { return requestIndex_; }
    std::int32_t outEndpoint() const { return outEndpoint_; }
    std::int32_t inEndpoint() const { return inEndpoint_; }
    std::int32_t bufferedCount() const { return rxCount; }

protected:
    std::int32_t packetSize = 64;

private:
    std::array<std::uint8_t, rxBufferSize> rxBuffer{};
    std::int32_t rxCount = 0;
    std::int32_t rxNext = 0; // index into rxBuffer of the next byte to deliver
    std::string linkText;
    std::int32_t channelNumber_ = 0;
    std::int32_t requestIndex_ = 1;
    std::int32_t outEndpoint_ = 0x02;
    std::int32_t inEndpoint_ = 0x81;
};
