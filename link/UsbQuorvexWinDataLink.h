#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "link/PipePair.h"

#include <memory>

// Link to a probe bound to the probe maker's driver: the probe's two bulk pipes as two files,
// moved with asynchronous transfers, each bounded by timeoutMs().
class UsbQuorvexWinDataLink : public UsbQuorvexDataLink {
public:
    static constexpr std::int32_t constructionTimeoutMs = 10000;
    static constexpr std::int32_t maxChunk = 65536;

    // Opens the probe under record.devicePath; raises HException when it cannot be opened.
    explicit UsbQuorvexWinDataLink(const DeviceRecord& record);
    ~UsbQuorvexWinDataLink() override;

    // Buffered transfers in chunks of at most maxChunk; they raise on failure or time-out.
    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;

    std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writePacket(const std::uint8_t* buffer, std::int32_t length) override;
    void resetDevice() override {}

private:
    std::unique_ptr<PipePair> pipes;
};
