#include "update/FirmwareInstallation.h"

#include "update/ProbeLink.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"

#include <string>

FirmwareInstallation::FirmwareInstallation(const FirmwareCatalogueEntry& entry, InstallProgress progress)
    : entry_(entry), progress_(std::move(progress))
{
}

void FirmwareInstallation::run(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing)
{
    // Told now, while the probe is on the bus: during its handover a lookalike could seem alone.
    const bool serialSingular = serialSinglesOut(device);
    connect(device, link, firmwareMissing, serialSingular);
    eraseMemory(*link, entry_.loadAddress, entry_.imageLength);
    downloadImage(*link, entry_.loadAddress, entry_.imageLength, entry_.image);
    verifyImage(*link, entry_.loadAddress, entry_.imageLength, entry_.image);
    loaderDisconnect(*link);
}

void FirmwareInstallation::connect(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing,
                                   bool serialSingular)
{
    // A failed reopen cycle of an earlier attempt leaves no link behind.
    if (!link) {
        device = rediscoverProbe(device, serialSingular);
        link = openProbeLink(device);
    }

    if (firmwareMissing || !entry_.reopensAfterConnect) {
        loaderConnect(*link, true);
        return;
    }

    // The probe's application hands over to its loader and re-enumerates: whatever this first
    // connect answers, the loader is reached only through a link opened afterwards.
    try {
        loaderConnect(*link, true);
    } catch (const HException&) {
    }
    reopenAndConnect(device, link, serialSingular);
}

void FirmwareInstallation::reopenAndConnect(DeviceRecord& device, std::unique_ptr<HDataLink>& link,
                                            bool serialSingular)
{
    for (int retriesLeft = reopenRetries;; --retriesLeft) {
        link.reset();
        platform::clock().sleep(reopenPauseMs);
        try {
            device = rediscoverProbe(device, serialSingular);
            link = openProbeLink(device);
            loaderConnect(*link, true);
            return;
        } catch (const HException&) {
            if (retriesLeft == 0)
                throw;
        }
    }
}

void FirmwareInstallation::eraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length)
{
    runPhase("Erasing memory, do not remove Quorvex", "Erase failed : ", address, length,
             [&link](std::uint32_t at, std::uint32_t count, std::uint32_t) { loaderEraseMemory(link, at, count); });
}

void FirmwareInstallation::downloadImage(HDataLink& link, std::uint32_t address, std::uint32_t length,
                                         const std::uint8_t* data)
{
    runPhase("Downloading firmware, do not remove Quorvex", "Download failed : ", address, length,
             [&link, data](std::uint32_t at, std::uint32_t count, std::uint32_t done) {
                 loaderWriteMemory(link, at, count, data + done);
             });
}

void FirmwareInstallation::verifyImage(HDataLink& link, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* data)
{
    runPhase("Verifying firmware", "Verify failed : ", address, length,
             [&link, data](std::uint32_t at, std::uint32_t count, std::uint32_t done) {
                 if (!loaderCheckMemory(link, at, count, data + done))
                     throw HException("crc check mismatch");
             });
}

void FirmwareInstallation::runPhase(const char* description, const char* errorPrefix, std::uint32_t address,
                                    std::uint32_t length, const PieceOperation& operation)
{
    report(0, static_cast<int>(length), description, "bytes");
    std::uint32_t done = 0;
    std::uint32_t remaining = length;
    std::uint32_t at = address;
    try {
        while (remaining > installPieceSize) {
            operation(at, installPieceSize, done);
            done += installPieceSize;
            at += installPieceSize;
            remaining -= installPieceSize;
            report(done, -1, nullptr, nullptr);
        }
        if (remaining != 0) {
            operation(at, remaining, done);
            done += remaining;
            report(done, -1, nullptr, nullptr);
        }
    } catch (const HException& error) {
        // Reaching the total empties the progress display before the error goes on.
        report(length, -1, nullptr, nullptr);
        throw HException(std::string(errorPrefix) + error.message());
    }
}

void FirmwareInstallation::report(std::uint32_t step, int steps, const char* taskdesc, const char* units)
{
    if (progress_)
        progress_(static_cast<int>(step), steps, taskdesc, units);
}
