#pragma once

#include "link/HDataLink.h"

#include <memory>

// Wraps a probe link and marks the end of a write that filled whole 64-byte packets: before the
// next read it sends one byte, 0xFF, instead of a zero-length packet. Everything else goes to the
// wrapped link unchanged; time-outs set on the wrapper stay in the wrapper.
class ConnectDataLinkWithPseudoZLP : public UsbQuorvexDataLink {
public:
    static constexpr std::uint8_t pseudoZeroLengthPacket = 0xFF;

    // Takes ownership of `link`, which must not be null.
    explicit ConnectDataLinkWithPseudoZLP(std::unique_ptr<UsbQuorvexDataLink> link);
    ~ConnectDataLinkWithPseudoZLP() override;

    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writePacket(const std::uint8_t* buffer, std::int32_t length) override;
    void resetDevice() override;

    const UsbQuorvexDataLink& wrappedLink() const { return *wrapped; }

private:
    // True when the last write asked for a multiple of 64 bytes (0 included).
    bool markerDue() const { return markerEnabled && (lastWriteLength & 0x3F) == 0; }

    std::unique_ptr<UsbQuorvexDataLink> wrapped;
    std::int32_t lastWriteLength = 1;
    bool markerEnabled = true;
};
