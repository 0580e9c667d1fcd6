/*
 * Runs the loader calls against a link that answers from a script and records what is done to it,
 * then compares that record with the expected traffic. Calls that end in success or an error text
 * are rows of one table, judged by a single parameterised test. Memory check and the fields of the
 * loader info have tests of their own, because their outcome is a returned bool or a filled
 * record. The fixture installs a virtual clock, and the table test hands the same clock to the
 * link.
 */
#include "loader/LoaderProtocol.h"

#include "link/HException.h"
#include "loader/MemoryChecksum.h"
#include "platform/Platform.h"
#include "tests/support/ScriptedLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::LinkEvent;
using testsupport::LinkStep;
using testsupport::ScriptedLink;

namespace {

// Tag, the key, then whatever the request carries.
Bytes request(std::uint8_t tag, const Bytes& tail = {})
{
    // Braces give one element holding the tag; parentheses would give that many zero bytes
    // instead.
    Bytes bytes{tag};
    bytes.insert(bytes.end(), loaderMagic.begin(), loaderMagic.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

const Bytes connectRequest = request(0x01);
const Bytes disconnectRequest = request(0x02);

// The factor 7 is odd, so 256 neighbouring bytes all differ before the sequence repeats: 3, 10, 17
// and so on, with index 37 wrapping from 262 to 6. Lost or shifted bytes therefore change the
// data.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

const Bytes writeData = pattern(8192);

class LoaderTest : public ::testing::Test {
protected:
    // Declared before the services that hold its address, so it is destroyed after they have been
    // restored.
    platform::VirtualClock clock;
    platform::ScopedServices services{{&clock, nullptr, nullptr}};
};

// One row of the table. The link is built from reads and writes, while traffic and error are what
// must come out.
struct ProtocolCase {
    std::string name;
    std::function<void(HDataLink&)> call;
    std::vector<LinkStep> reads;
    // Left empty where writes are to go through whole; a row fills it to make a particular write
    // fall short or throw.
    std::vector<LinkStep> writes;
    std::vector<LinkEvent> traffic;
    std::string error; // empty: the call succeeds
};

// The flag is captured by value because the returned function runs long after this one has ended.
std::function<void(HDataLink&)> connect(bool waitForReply = true)
{
    return [waitForReply](HDataLink& link) { loaderConnect(link, waitForReply); };
}

void disconnect(HDataLink& link) { loaderDisconnect(link); }

// Address and length are the same number here, 0x2000, so the erase request with its 0x2000 and
// 0x8000 is what shows the order of the two fields.
void write8192At0x2000(HDataLink& link)
{
    loaderWriteMemory(link, 0x2000, static_cast<std::uint32_t>(writeData.size()), writeData.data());
}

void erase0x8000At0x2000(HDataLink& link) { loaderEraseMemory(link, 0x2000, 0x8000); }

void getInfo(HDataLink& link)
{
    // The record is dropped, since this call serves a row that expects an exception.
    LoaderInfo info;
    loaderGetInfo(link, info);
}

LinkStep reply(Bytes bytes) { return LinkStep::reply(std::move(bytes)); }

// One connect attempt: stale input is purged before the request goes out, then two bytes are asked
// for. The answer may be shorter than two, as in the ShortRead row.
std::vector<LinkEvent> connectRound(const Bytes& answer)
{
    return {LinkEvent::purge(), LinkEvent::write(connectRequest), LinkEvent::read(2, answer)};
}

// Traffic of a connect that meets the given number of busy answers and then, unless last is empty,
// one more round that settles it. An empty last means the call gives up straight after the final
// busy answer, without another pause.
std::vector<LinkEvent> busyRounds(int busy, const Bytes& last)
{
    std::vector<LinkEvent> traffic;
    for (int i = 0; i < busy; ++i) {
        // Pauses lie between rounds, so ten busy answers give ten rounds and nine pauses.
        if (i > 0)
            traffic.push_back(LinkEvent::pause(1000));
        for (const LinkEvent& event : connectRound({0xFE, 0xFF}))
            traffic.push_back(event);
    }
    if (!last.empty()) {
        traffic.push_back(LinkEvent::pause(1000));
        for (const LinkEvent& event : connectRound(last))
            traffic.push_back(event);
    }
    return traffic;
}

// Address and length follow the key as four bytes each, low byte first: 0x2000 becomes 00 20 00
// 00.
const Bytes writeHeader = request(0x03, {0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00});
const Bytes eraseRequest = request(0x05, {0x00, 0x20, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00});
// A short read, a read returning -1 and a missing reply must all end in this one text.
const std::string readTimedOut = "hardware error: target JTAG adapter data link read timed out";

// The second reply byte decides a connect: FF asks for another round, 00 refuses, and 01, 02 and
// 80 all succeed, so the byte is not judged by its sign. The tag is judged first, which is why FD
// FF fails at once instead of being retried. In WriteDataShort the header is accepted and 8191 of
// 8192 data bytes go out, so no reply is read.
std::vector<ProtocolCase> protocolCases()
{
    // The purge comes even though the disconnect is refused: the call cleans the link before it
    // judges the reply. A read that times out ends the call earlier, so those rows have no purge.
    const std::vector<LinkEvent> disconnectTraffic00 = {
        LinkEvent::write(disconnectRequest), LinkEvent::read(2, {0xFD, 0x00}), LinkEvent::purge()};
    return {
        {"ConnectFE01", connect(), {reply({0xFE, 0x01})}, {}, connectRound({0xFE, 0x01}), ""},
        {"ConnectFE02", connect(), {reply({0xFE, 0x02})}, {}, connectRound({0xFE, 0x02}), ""},
        {"ConnectFE80", connect(), {reply({0xFE, 0x80})}, {}, connectRound({0xFE, 0x80}), ""},
        {"ConnectBusyThenSuccess", connect(), {reply({0xFE, 0xFF}), reply({0xFE, 0x01})}, {},
         busyRounds(1, {0xFE, 0x01}), ""},
        {"ConnectTenBusyAnswers", connect(), std::vector<LinkStep>(10, reply({0xFE, 0xFF})), {},
         busyRounds(10, {}), "connect failed"},
        {"ConnectBusyThenRefused", connect(), {reply({0xFE, 0xFF}), reply({0xFE, 0x00})}, {},
         busyRounds(1, {0xFE, 0x00}), "connect failed"},
        {"ConnectWrongTagBusy", connect(), {reply({0xFD, 0xFF})}, {}, connectRound({0xFD, 0xFF}),
         "connect failed, unexpected tag returned"},
        {"ConnectWrongTagJudgedBeforeStatus", connect(), {reply({0xFD, 0x00})}, {},
         connectRound({0xFD, 0x00}), "connect failed, unexpected tag returned"},
        {"ConnectRefused", connect(), {reply({0xFE, 0x00})}, {}, connectRound({0xFE, 0x00}),
         "connect failed"},
        {"ConnectWithoutWaiting", connect(false), {reply({0xFE, 0x01})}, {},
         {LinkEvent::purge(), LinkEvent::write(connectRequest)}, ""},
        {"DisconnectFD01", disconnect, {reply({0xFD, 0x01})}, {},
         {LinkEvent::write(disconnectRequest), LinkEvent::read(2, {0xFD, 0x01}), LinkEvent::purge()},
         ""},
        {"DisconnectRefusedAfterPurge", disconnect, {reply({0xFD, 0x00})}, {}, disconnectTraffic00,
         "disconnect failed"},
        {"DisconnectWrongTagAfterPurge", disconnect, {reply({0xFE, 0x01})}, {},
         {LinkEvent::write(disconnectRequest), LinkEvent::read(2, {0xFE, 0x01}), LinkEvent::purge()},
         "disconnect failed, unexpected tag returned"},
        {"Write8192At0x2000", write8192At0x2000, {reply({0xFC, 0x01})}, {},
         {LinkEvent::write(writeHeader), LinkEvent::write(writeData), LinkEvent::read(2, {0xFC, 0x01})},
         ""},
        {"WriteRefused", write8192At0x2000, {reply({0xFC, 0x00})}, {},
         {LinkEvent::write(writeHeader), LinkEvent::write(writeData), LinkEvent::read(2, {0xFC, 0x00})},
         "memory write failed"},
        {"WriteWrongTag", write8192At0x2000, {reply({0xFA, 0x01})}, {},
         {LinkEvent::write(writeHeader), LinkEvent::write(writeData), LinkEvent::read(2, {0xFA, 0x01})},
         "memory write failed, unexpected tag returned"},
        {"WriteDataShort", write8192At0x2000, {reply({0xFC, 0x01})},
         {LinkStep::accept(), LinkStep::returns(8191)},
         {LinkEvent::write(writeHeader), LinkEvent::write(writeData)}, "write timed out"},
        {"Erase0x8000At0x2000", erase0x8000At0x2000, {reply({0xFA, 0x01})}, {},
         {LinkEvent::write(eraseRequest), LinkEvent::read(2, {0xFA, 0x01})}, ""},
        {"EraseRefused", erase0x8000At0x2000, {reply({0xFA, 0x00})}, {},
         {LinkEvent::write(eraseRequest), LinkEvent::read(2, {0xFA, 0x00})}, "memory erase failed"},
        {"EraseWrongTag", erase0x8000At0x2000, {reply({0xFC, 0x01})}, {},
         {LinkEvent::write(eraseRequest), LinkEvent::read(2, {0xFC, 0x01})},
         "memory erase failed, unexpected tag returned"},
        {"InfoWrongTag", getInfo, {reply(Bytes(77, 0xF8))}, {},
         {LinkEvent::write(request(0x08)), LinkEvent::read(77, Bytes(77, 0xF8))},
         "get loader info failed, unexpected tag returned"},
        {"ShortRead", connect(), {reply({0xFE})}, {}, connectRound({0xFE}), readTimedOut},
        {"ReadReturnsMinusOne", disconnect, {LinkStep::returns(-1)}, {},
         {LinkEvent::write(disconnectRequest), LinkEvent::read(2)}, readTimedOut},
        {"NoReplyAtAll", erase0x8000At0x2000, {}, {},
         {LinkEvent::write(eraseRequest), LinkEvent::read(2)}, readTimedOut},
        {"ShortWrite", connect(), {reply({0xFE, 0x01})}, {LinkStep::returns(3)},
         {LinkEvent::purge(), LinkEvent::write(connectRequest)}, "write timed out"},
        {"LinkReadErrorPassesThrough", connect(), {LinkStep::raise("read operation timed out")}, {},
         {LinkEvent::purge(), LinkEvent::write(connectRequest), LinkEvent::read(2)},
         "read operation timed out"},
        {"LinkWriteErrorPassesThrough", disconnect, {}, {LinkStep::raise("write operation failed")},
         {LinkEvent::write(disconnectRequest)}, "write operation failed"},
    };
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

// Takes the virtual clock from the fixture, so a busy connect does not wait for its pauses in real
// time.
class LoaderProtocolCase : public LoaderTest, public ::testing::WithParamInterface<ProtocolCase> {};

} // namespace

TEST_P(LoaderProtocolCase, TrafficAndOutcome)
{
    const ProtocolCase& c = GetParam();
    ScriptedLink link(c.reads, c.writes, &clock);
    // Stays empty when the call returns normally, which is how a row with an empty error text
    // demands success.
    std::string error;
    try {
        c.call(link);
    } catch (const HException& e) {
        error = e.message();
    }
    EXPECT_EQ(error, c.error);
    // The whole record is compared in order, so an extra, missing or swapped operation fails the
    // row even when the error text is right.
    EXPECT_EQ(link.events(), c.traffic);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Loader, LoaderProtocolCase, ::testing::ValuesIn(protocolCases()),
                         [](const auto& param) { return param.param.name; });

struct ChecksumCase {
    std::string name;
    // Sent ahead of the checksum in the reply; the result must not depend on these bytes.
    Bytes firstTwo;
    std::uint32_t flip; // XORed into the correct checksum
    bool same;
};

// Found by argument-dependent lookup, so it has to stay in the namespace of its parameter type.
void PrintTo(const ChecksumCase& c, std::ostream* out) { *out << c.name; }

class LoaderCheckMemoryCase : public LoaderTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(LoaderCheckMemoryCase, ComparesOnlyTheChecksumBytes)
{
    const ChecksumCase& c = GetParam();
    const Bytes data = pattern(0x100);
    const std::uint32_t crc = memoryChecksum(data.data(), data.size()) ^ c.flip;
    Bytes answer = c.firstTwo;
    // The checksum travels low byte first after the two leading bytes. Flipping bit 0 thus alters
    // reply byte 2, and flipping 0x80000000 alters byte 5, so both ends of the comparison are
    // covered.
    for (int shift = 0; shift < 32; shift += 8)
        answer.push_back(static_cast<std::uint8_t>(crc >> shift));
    ScriptedLink link({LinkStep::reply(answer)});

    // A differing checksum is an ordinary false result, not an exception.
    EXPECT_EQ(loaderCheckMemory(link, 0x6000, 0x100, data.data()), c.same);
    // The request carries address 0x6000 and length 0x100 but none of the local data, which serves
    // for the comparison alone.
    const Bytes checkRequest = request(0x07, {0x00, 0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(link.events(),
              (std::vector<LinkEvent>{LinkEvent::write(checkRequest), LinkEvent::read(6, answer)}));
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderCheckMemoryCase,
                         ::testing::Values(ChecksumCase{"Match", {0x00, 0x00}, 0, true},
                                           ChecksumCase{"MatchWhateverFirstTwo", {0xAB, 0xCD}, 0, true},
                                           ChecksumCase{"LowBitDiffers", {0x00, 0x00}, 1, false},
                                           ChecksumCase{"HighByteDiffers", {0x00, 0x00}, 0x80000000u,
                                                        false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(LoaderTest, InfoFieldsComeFromTheirOffsets)
{
    // Every byte distinct, so a field read from the wrong offset shows.
    Bytes answer(77);
    // Each byte holds its own offset, so an expected value names its source: 0x0201 can only be
    // bytes 1 and 2, low byte first.
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(i);
    // The tag must be right or the call throws before any field is filled.
    answer[0] = 0xF7;
    // Bytes 9 to 12 form one 32-bit flag, set here to exactly 1.
    answer[9] = 0x01;
    answer[10] = answer[11] = answer[12] = 0x00;
    // The two bytes after each header version number belong to no field. Changing them must leave
    // all the expectations below as they are.
    Bytes skippedChanged = answer;
    for (std::size_t i : {35u, 36u, 39u, 40u})
        skippedChanged[i] = 0xEE;

    for (const Bytes& bytes : {answer, skippedChanged}) {
        ScriptedLink link({LinkStep::reply(bytes)});
        LoaderInfo info;
        info.installedHeader.buildText.fill(0x55); // a stale record must not show through
        loaderGetInfo(link, info);

        EXPECT_EQ(link.events(),
                  (std::vector<LinkEvent>{LinkEvent::write(request(0x08)), LinkEvent::read(77, bytes)}));
        EXPECT_EQ(info.loaderVersionMajor, 0x0201u);
        EXPECT_EQ(info.loaderVersionMinor, 0x0403u);
        EXPECT_EQ(info.reserved, 0x08070605u);
        EXPECT_EQ(info.imagePresent, 1u);
        const ImageHeader& h = info.installedHeader;
        EXPECT_EQ(h.magic, 0x100F0E0Du);
        EXPECT_EQ(h.headerSize, 0x14131211u);
        EXPECT_EQ(h.payloadLength, 0x18171615u);
        EXPECT_EQ(h.payloadChecksum, 0x1C1B1A19u);
        EXPECT_EQ(h.formatVersion, 0x201F1E1Du);
        EXPECT_EQ(h.versionMajor, 0x2221u);
        EXPECT_EQ(h.versionMinor, 0x2625u);
        // The text starts at offset 41 and its 36 bytes run to the end of the 77-byte reply.
        for (std::size_t i = 0; i < 36; ++i)
            EXPECT_EQ(h.buildText[i], 41 + i) << "build text byte " << i;
        // The record has room for 40 bytes, so the last four must be cleared by the call, over the
        // 0x55 filled in above.
        for (std::size_t i = 36; i < 40; ++i)
            EXPECT_EQ(h.buildText[i], 0u) << "build text byte " << i;
    }
}
