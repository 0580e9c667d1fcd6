#pragma once

#include "sim/FlashMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// One request as the probe received it.
struct LoaderRequest {
    std::uint8_t tag = 0;
    bool keyed = false;              // carried loaderMagic; no other request is answered
    std::uint32_t address = 0;       // memory requests only
    std::uint32_t length = 0;        // memory requests only
    std::vector<std::uint8_t> data;  // a memory write's bytes, when kept
    bool dataKept = true;            // false when a write's bytes were too many to keep
};

// Cuts the byte stream from the host into requests by their layout: tag and key, the address and
// length of memory requests, and the data bytes of a write. A request with the wrong key is
// consumed by the same layout; five bytes that begin with an unknown tag are dropped.
class RequestParser {
public:
    // Write data longer than `keepLimit` is skipped rather than kept.
    explicit RequestParser(std::uint32_t keepLimit) : keepLimit_(keepLimit) {}

    // The requests completed by these bytes, in order.
    std::vector<LoaderRequest> feed(const std::uint8_t* bytes, std::size_t count);
    // Forgets a request received only in part.
    void reset();

private:
    std::uint32_t keepLimit_;
    std::vector<std::uint8_t> header_;
    bool inData_ = false;
    std::uint32_t dataRemaining_ = 0;
    LoaderRequest current_;
};

struct LoaderVersion {
    std::uint16_t major = 1;
    std::uint16_t minor = 3;
};

// The probe's resident loader: answers keyed requests over its memory.
// - connect FE 01, disconnect FD 01;
// - erase sets the range to 0xFF, write programs it (bits only cleared): FA/FC and status 1, or
//   status 0 when the range is not inside the memory;
// - checksum: F8, status, and memoryChecksum of the range little-endian (status 0 and zero outside);
// - information: 77 bytes from tag F7, with the header found at the load address.
class LoaderEngine {
public:
    LoaderEngine(FlashMemory& memory, std::uint32_t loadAddress, LoaderVersion version)
        : memory_(memory), loadAddress_(loadAddress), version_(version) {}

    // The answer to a keyed request; empty for a tag the loader does not know.
    std::vector<std::uint8_t> answer(const LoaderRequest& request);
    // The information reply, also what the application firmware sends.
    std::vector<std::uint8_t> infoReply() const;
    // True when a header with the image magic sits at the load address.
    bool imagePresent() const;

    bool connected() const { return connected_; }
    void reset() { connected_ = false; }

private:
    FlashMemory& memory_;
    std::uint32_t loadAddress_;
    LoaderVersion version_;
    bool connected_ = false;
};

} // namespace sim
