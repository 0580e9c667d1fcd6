// Every loader request against whatever a link may bring back: any reply bytes, short reads,
// short writes and errors raised by the link itself.

#include "FuzzInput.h"

#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "loader/MemoryChecksum.h"
#include "platform/ByteOrder.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cstring>

using fuzzing::require;

namespace {

// A link whose reads serve the fuzzer's bytes and whose writes are checked for the request shape.
class FuzzedLink final : public HDataLink {
public:
    // The link keeps a reference to `replies`, the same input runCommand draws its arguments from,
    // so the input must outlive the link and whatever the arguments leave over becomes the
    // replies.
    FuzzedLink(fuzzing::FuzzInput& replies, std::uint8_t failingWrite, bool raiseWhenDry)
        : replies_(replies), failingWrite_(failingWrite), raiseWhenDry_(raiseWhenDry)
    {
    }

    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override
    {
        require(length > 0, "reads ask for something");
        // This raises only if the input is already dry when the read starts. A dry input without
        // the flag gives a read of 0 bytes instead.
        if (replies_.empty() && raiseWhenDry_)
            throw HException("read operation timed out");
        std::vector<std::uint8_t> got = replies_.bytes(static_cast<std::size_t>(length));
        std::copy(got.begin(), got.end(), buffer);
        // Each read replaces the previous one, so the size checks in runCommand also demand that
        // the final reply arrived whole in a single read.
        lastRead_ = got;
        return static_cast<std::int32_t>(got.size());
    }

    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override
    {
        ++writes_;
        if (dataNext_) {
            // The data of a memory write goes out as a write of its own.
            dataNext_ = false;
        } else {
            require(length == loaderRequestSize || length == loaderMemoryRequestSize, "a request of 5 or 13 bytes");
            require(std::equal(loaderMagic.begin(), loaderMagic.end(), buffer + 1), "every request carries the key");
            if (buffer[0] == loaderTagConnect)
                ++connectRequests_;
            // Data has no tag or key, so this flag exempts exactly one write, the one right after
            // a memory write request, from the shape checks above.
            dataNext_ = buffer[0] == loaderTagWriteMemory;
        }
        // Writes count from 1, data blocks included, so 0 never matches. With 2, and a memory
        // write request as the first write, its data block is the one reported a byte short.
        if (writes_ == failingWrite_)
            return length - 1;
        return length;
    }

    const std::vector<std::uint8_t>& lastRead() const { return lastRead_; }
    int connectRequests() const { return connectRequests_; }

private:
    fuzzing::FuzzInput& replies_;
    std::uint8_t failingWrite_;
    bool raiseWhenDry_;
    bool dataNext_ = false;
    int writes_ = 0;
    int connectRequests_ = 0;
    std::vector<std::uint8_t> lastRead_;
};

// Both statics are built once, on the first call, and destroyed in reverse order, so the clock
// outlives the services holding its address. The same clock serves all later inputs.
platform::VirtualClock& fuzzClock()
{
    static platform::VirtualClock clock;
    static platform::ScopedServices services{platform::Services{.clock = &clock}};
    return clock;
}

// Runs one request and checks what must hold once it has returned normally. An HException leaves
// before the checks, so they describe success only.
void runCommand(std::uint8_t command, fuzzing::FuzzInput& input, FuzzedLink& link)
{
    // Addresses are multiples of 16: a word of 0x1234 gives 0x12340.
    const std::uint32_t address = input.word16() * 16u;
    // Any command byte selects a request; 11, for example, leaves 5 and lands in the default case.
    switch (command % 6) {
    case 0:
        loaderConnect(link, (input.byte() & 1) == 0);
        require(link.connectRequests() >= 1 && link.connectRequests() <= loaderConnectRequests,
                "one to ten connect requests");
        break;
    case 1:
        loaderDisconnect(link);
        // The size is tested first so that the two index accesses stay within the reply.
        require(link.lastRead().size() == 2 && link.lastRead()[0] == 0xFD && link.lastRead()[1] != 0,
                "a disconnect succeeds only on FD and a status other than 0");
        break;
    case 2: {
        // Up to 255 bytes; an empty draw becomes a single byte, so the request always has data to
        // point at.
        std::vector<std::uint8_t> data = input.bytes(input.byte());
        if (data.empty())
            data.push_back(0);
        loaderWriteMemory(link, address, static_cast<std::uint32_t>(data.size()), data.data());
        require(link.lastRead().size() == 2 && link.lastRead()[0] == 0xFC && link.lastRead()[1] != 0,
                "a memory write succeeds only on FC and a status other than 0");
        break;
    }
    case 3:
        // The last argument is any 16-bit value, 0 included, unlike the memory write, which is
        // given at least one byte.
        loaderEraseMemory(link, address, input.word16());
        require(link.lastRead().size() == 2 && link.lastRead()[0] == 0xFA && link.lastRead()[1] != 0,
                "an erase succeeds only on FA and a status other than 0");
        break;
    case 4: {
        std::vector<std::uint8_t> data = input.bytes(input.byte() % 64);
        if (data.empty())
            data.push_back(0xFF);
        bool matches = loaderCheckMemory(link, address, static_cast<std::uint32_t>(data.size()), data.data());
        require(link.lastRead().size() == 6, "a checksum answer is six bytes");
        // Both outcomes are checked, so a mismatch has to come back as false. The answered
        // checksum is little-endian in bytes 2 to 5: 78 56 34 12 reads as 0x12345678.
        require(matches == (loadLe32(link.lastRead(), 2) == memoryChecksum(data.data(), data.size())),
                "a match exactly when the answered checksum is the host's");
        break;
    }
    default: {
        LoaderInfo info;
        loaderGetInfo(link, info);
        const std::vector<std::uint8_t>& reply = link.lastRead();
        // The tag takes 1 byte, the loader fields 12 and the installed header 64, which makes 77.
        // This check must come first, as the loads below use fixed offsets up to the last byte.
        require(reply.size() == 77 && reply[0] == 0xF7, "information only from a whole F7 reply");
        require(info.loaderVersionMajor == loadLe16(reply, 1) &&
                    info.loaderVersionMinor == loadLe16(reply, 3) &&
                    info.reserved == loadLe32(reply, 5) &&
                    info.imagePresent == loadLe32(reply, 9),
                "loader fields at their offsets");
        const ImageHeader& header = info.installedHeader;
        // The two version numbers are 16-bit values set four bytes apart, at 33 and 37; the bytes
        // between and after them are not compared.
        require(header.magic == loadLe32(reply, 13) &&
                    header.headerSize == loadLe32(reply, 17) &&
                    header.payloadLength == loadLe32(reply, 21) &&
                    header.payloadChecksum == loadLe32(reply, 25) &&
                    header.formatVersion == loadLe32(reply, 29) &&
                    header.versionMajor == loadLe16(reply, 33) &&
                    header.versionMinor == loadLe16(reply, 37),
                "header fields at their offsets");
        require(std::equal(header.buildText.begin(), header.buildText.begin() + 36, reply.begin() + 41) &&
                    std::all_of(header.buildText.begin() + 36, header.buildText.end(), [](std::uint8_t b) { return b == 0; }),
                "build text: 36 bytes of the reply, then four zero bytes");
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzClock();
    fuzzing::FuzzInput input(data, size);
    // The order of draws fixes the input's layout: command, flags, the request's arguments, then
    // reply bytes. Changing it gives saved inputs another meaning.
    const std::uint8_t command = input.byte();
    // A value of 0x83, for example, shortens the third write and makes a dry link raise.
    const std::uint8_t flags = input.byte();
    // Low bits: which write comes back one short (0: none); bit 7: the link raises once dry.
    FuzzedLink link(input, static_cast<std::uint8_t>(flags & 0x07), (flags & 0x80) != 0);
    // Only HException counts as an expected failure; any other exception escapes and ends the run
    // as a crash.
    try {
        runCommand(command, input, link);
    } catch (const HException& error) {
        require(!error.message().empty(), "every failure says what failed");
    }
    return 0;
}
