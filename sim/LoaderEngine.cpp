/*
 * Turns the host's byte stream into loader requests and works out the reply bytes for each.
 * RequestParser keeps its state between feed calls, so a request may be split at any byte; a
 * finished one can go to LoaderEngine::answer, which acts on the flash memory. The parser records
 * whether the key matched but answer does not look at it, so the caller has to sort out unkeyed
 * requests first.
 */
#include "sim/LoaderEngine.h"

#include "firmware/ImageHeader.h"
#include "loader/LoaderProtocol.h"
#include "loader/MemoryChecksum.h"
#include "platform/ByteOrder.h"

#include <algorithm>

namespace sim {
namespace {

// These tags carry an address and a length after the key, so the parser waits for the longer
// header before it acts on them.
bool isMemoryTag(std::uint8_t tag)
{
    return tag == loaderTagWriteMemory || tag == loaderTagEraseMemory || tag == loaderTagCheckMemory;
}

bool isKnownTag(std::uint8_t tag)
{
    return isMemoryTag(tag) || tag == loaderTagConnect || tag == loaderTagDisconnect || tag == loaderTagGetInfo;
}

std::vector<std::uint8_t> statusReply(std::uint8_t requestTag, bool ok)
{
    return {loaderReplyTag(requestTag), static_cast<std::uint8_t>(ok ? 1 : loaderStatusFailed)};
}

constexpr std::uint8_t pseudoZlpMarker = 0xFF;

// The words of the information reply that the host does not read.
constexpr std::uint8_t unreadFiller = 0xA5;

} // namespace

std::vector<LoaderRequest> RequestParser::feed(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<LoaderRequest> complete;
    std::size_t at = 0;
    while (at < count) {
        if (inData_) {
            // The minimum is taken as size_t and is at most dataRemaining_, so the cast loses
            // nothing. With 100 bytes remaining and 64 at hand it takes 64 and leaves 36 for the
            // next call.
            auto take = static_cast<std::uint32_t>(std::min<std::size_t>(dataRemaining_, count - at));
            // Data that is not kept is still counted down, or its bytes would be read as the next
            // request.
            if (current_.dataKept)
                current_.data.insert(current_.data.end(), bytes + at, bytes + at + take);
            at += take;
            dataRemaining_ -= take;
            if (dataRemaining_ == 0) {
                inData_ = false;
                complete.push_back(std::move(current_));
                current_ = {};
            }
            continue;
        }

        // The byte a pseudo-ZLP link sends after a write of whole 64-byte packets stands
        // between requests; no request begins with it.
        if (header_.empty() && bytes[at] == pseudoZlpMarker) {
            ++at;
            continue;
        }
        header_.push_back(bytes[at++]);
        if (header_.size() < static_cast<std::size_t>(loaderRequestSize))
            continue;
        const std::uint8_t tag = header_[0];
        if (!isKnownTag(tag)) {
            header_.clear();
            continue;
        }
        // The header stays as it is and the tag is looked at again with each further byte until
        // the long form is complete.
        if (isMemoryTag(tag) && header_.size() < static_cast<std::size_t>(loaderMemoryRequestSize))
            continue;

        LoaderRequest request;
        request.tag = tag;
        // A mismatch is only noted, because the rest of the request must still be consumed to stay
        // in step with the stream.
        request.keyed = std::equal(loaderMagic.begin(), loaderMagic.end(), header_.begin() + 1);
        if (isMemoryTag(tag)) {
            // Both words are little-endian: the bytes 00 40 00 08 give the address 0x08004000.
            request.address = loadLe32(header_, 5);
            request.length = loadLe32(header_, 9);
        }
        header_.clear();
        // A write of length 0 has no data to wait for. In the data state it would be held back
        // until another byte arrived.
        if (tag == loaderTagWriteMemory && request.length != 0) {
            // The limit is inclusive and is checked before the reservation, so a huge announced
            // length does not size an allocation.
            request.dataKept = request.length <= keepLimit_;
            if (request.dataKept)
                request.data.reserve(request.length);
            current_ = std::move(request);
            dataRemaining_ = current_.length;
            inData_ = true;
            continue;
        }
        complete.push_back(std::move(request));
    }
    return complete;
}

void RequestParser::reset()
{
    header_.clear();
    inData_ = false;
    dataRemaining_ = 0;
    current_ = {};
}

std::vector<std::uint8_t> LoaderEngine::answer(const LoaderRequest& request)
{
    switch (request.tag) {
    case loaderTagConnect:
        connected_ = true;
        return statusReply(request.tag, true);
    case loaderTagDisconnect:
        connected_ = false;
        return statusReply(request.tag, true);
    case loaderTagEraseMemory:
        return statusReply(request.tag, memory_.erase(request.address, request.length));
    case loaderTagWriteMemory:
        // A write whose data was skipped fails here without touching the memory.
        return statusReply(request.tag, request.dataKept && memory_.program(request.address, request.data));
    case loaderTagCheckMemory: {
        // The reply starts zeroed, so a range outside the memory leaves both status and checksum
        // at 0.
        std::vector<std::uint8_t> reply(static_cast<std::size_t>(loaderChecksumReplySize), 0);
        reply[0] = loaderReplyTag(request.tag);
        if (memory_.contains(request.address, request.length)) {
            auto range = memory_.view(request.address, request.length);
            reply[1] = 1;
            storeLe32(reply, 2, memoryChecksum(range.data(), range.size()));
        }
        return reply;
    }
    case loaderTagGetInfo:
        return infoReply();
    default:
        return {};
    }
}

bool LoaderEngine::imagePresent() const
{
    auto header = memory_.view(loadAddress_, static_cast<std::uint32_t>(imageHeaderSize));
    return !header.empty() && loadLe32(header) == imageMagic;
}

std::vector<std::uint8_t> LoaderEngine::infoReply() const
{
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(loaderInfoReplySize), 0);
    reply[0] = loaderReplyTag(loaderTagGetInfo);
    storeLe16(reply, 1, version_.major);
    storeLe16(reply, 3, version_.minor);
    storeLe32(reply, 5, 0);
    storeLe32(reply, 9, imagePresent() ? 1 : 0);

    ImageHeader header;
    auto bytes = memory_.view(loadAddress_, static_cast<std::uint32_t>(imageHeaderSize));
    // The header is decoded whatever its magic, so the fields below may come from any bytes at the
    // load address; the word at offset 9 says whether the magic matched. With no bytes to view,
    // the fields keep their defaults.
    if (!bytes.empty())
        header = decodeImageHeader(bytes.data());
    storeLe32(reply, 13, header.magic);
    storeLe32(reply, 17, header.headerSize);
    storeLe32(reply, 21, header.payloadLength);
    storeLe32(reply, 25, header.payloadChecksum);
    storeLe32(reply, 29, header.formatVersion);
    storeLe16(reply, 33, header.versionMajor);
    // The version numbers have 16 bits in slots of four bytes, so the upper two bytes of each slot
    // get the filler.
    std::fill_n(reply.begin() + 35, 2, unreadFiller);
    storeLe16(reply, 37, header.versionMinor);
    std::fill_n(reply.begin() + 39, 2, unreadFiller);
    // The text fills bytes 41 to 76, which ends the 77-byte reply exactly.
    std::copy_n(header.buildText.begin(), 36, reply.begin() + 41);
    return reply;
}

} // namespace sim
