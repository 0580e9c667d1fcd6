#include "link/ConnectDataLinkWithPseudoZLP.h"

ConnectDataLinkWithPseudoZLP::ConnectDataLinkWithPseudoZLP(std::unique_ptr<UsbQuorvexDataLink> link)
    : wrapped(std::move(link))
{
}

ConnectDataLinkWithPseudoZLP::~ConnectDataLinkWithPseudoZLP() = default;

std::int32_t ConnectDataLinkWithPseudoZLP::write(const std::uint8_t* buffer, std::int32_t length)
{
    std::int32_t result = wrapped->write(buffer, length);
    // The length asked decides, not the count moved; a write that raised leaves the state alone.
    lastWriteLength = length;
    return result;
}

std::int32_t ConnectDataLinkWithPseudoZLP::writePacket(const std::uint8_t* buffer, std::int32_t length)
{
    std::int32_t result = wrapped->writePacket(buffer, length);
    lastWriteLength = length;
    return result;
}

std::int32_t ConnectDataLinkWithPseudoZLP::read(std::uint8_t* buffer, std::int32_t length)
{
    if (markerDue()) {
        // Its outcome is not looked at; if it raises, the marker stays due for the next read.
        wrapped->write(&pseudoZeroLengthPacket, 1);
    }
    lastWriteLength = 1;
    return wrapped->read(buffer, length);
}

std::int32_t ConnectDataLinkWithPseudoZLP::readPacket(std::uint8_t* buffer, std::int32_t length)
{
    if (markerDue())
        wrapped->writePacket(&pseudoZeroLengthPacket, 1);
    lastWriteLength = 1;
    return wrapped->readPacket(buffer, length);
}

void ConnectDataLinkWithPseudoZLP::resetDevice() { wrapped->resetDevice(); }
