/*
 * Checks the pseudo-ZLP wrapper by putting it over a fake link that logs the calls it receives as
 * text. A write whose length is a multiple of 64, zero included, leaves a one-byte 0xFF marker
 * due, and the wrapper sends it just before the next read. Tests drive the wrapper, then compare
 * the log with the calls expected in order. The wrapper owns the fake, so the log and the
 * destroyed flag live outside it and must outlive both.
 */
#include "link/ConnectDataLinkWithPseudoZLP.h"
#include "link/HException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A probe link that records every call it gets, in order, as text: "write 64", "write FF"
// (a one-byte write of 0xFF), "read 8", "writePacket 3", "readPacket 8", "reset".
class RecordingLink final : public UsbQuorvexDataLink {
public:
    // Keeps references to the caller's log and flag, so that both can still be read after the
    // wrapper has destroyed this link.
    RecordingLink(std::vector<std::string>& log, bool& destroyed) : log_(log), destroyed_(destroyed) {}
    ~RecordingLink() override { destroyed_ = true; }

    // Counts down by one per raising write or writePacket; at zero, writes succeed again. A marker
    // is a write too and uses up the count in the same way.
    int writesToRaise = 0; // the next writes raise

    // Claims the full length was read and leaves the buffer untouched, as the tests look only at
    // the calls.
    std::int32_t read(std::uint8_t*, std::int32_t length) override { return note("read", length); }
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override { return noteWrite("write", buffer, length); }
    std::int32_t readPacket(std::uint8_t*, std::int32_t length) override { return note("readPacket", length); }
    std::int32_t writePacket(const std::uint8_t* buffer, std::int32_t length) override
    {
        return noteWrite("writePacket", buffer, length);
    }
    void resetDevice() override { log_.push_back("reset"); }

private:
    std::int32_t note(const char* what, std::int32_t length)
    {
        log_.push_back(std::string(what) + " " + std::to_string(length));
        return length;
    }
    // The failure check comes first and logs no length, so a failed marker and a failed data write
    // both read "write raised". The first byte is looked at only when the length is 1, which keeps
    // a zero-length write, whose pointer may be null, from being dereferenced.
    std::int32_t noteWrite(const char* what, const std::uint8_t* buffer, std::int32_t length)
    {
        if (writesToRaise > 0) {
            --writesToRaise;
            log_.push_back(std::string(what) + " raised");
            throw HException("write operation timed out");
        }
        if (length == 1 && buffer[0] == 0xFF)
            log_.push_back(std::string(what) + " FF");
        else
            note(what, length);
        return length;
    }

    std::vector<std::string>& log_;
    bool& destroyed_;
};

using Action = std::function<void(ConnectDataLinkWithPseudoZLP&)>;

// Builds a deferred write; n is captured by value because the action runs after this function has
// returned. The 0x11 fill keeps a one-byte payload from being logged as a marker.
Action write(std::int32_t n)
{
    return [n](ConnectDataLinkWithPseudoZLP& link) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 0x11);
        link.write(bytes.data(), n);
    };
}
Action writePacket(std::int32_t n)
{
    return [n](ConnectDataLinkWithPseudoZLP& link) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 0x11);
        link.writePacket(bytes.data(), n);
    };
}
Action read(std::int32_t n)
{
    return [n](ConnectDataLinkWithPseudoZLP& link) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n));
        link.read(buffer.data(), n);
    };
}
Action readPacket(std::int32_t n)
{
    return [n](ConnectDataLinkWithPseudoZLP& link) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n));
        link.readPacket(buffer.data(), n);
    };
}

// One table row: the calls made on the wrapper, and the exact log the inner link must hold
// afterwards, markers included.
struct Sequence {
    const char* name;
    std::vector<Action> actions;
    std::vector<std::string> forwarded;
};

class PseudoZlpSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(PseudoZlpSequence, SendsTheMarkerOnlyWhereTheLastWriteFilledWholePackets)
{
    // Declared before the link so that they are destroyed after it; the recorder's destructor
    // still writes to the flag.
    std::vector<std::string> log;
    bool destroyed = false;
    ConnectDataLinkWithPseudoZLP link(std::make_unique<RecordingLink>(log, destroyed));
    for (const Action& action : GetParam().actions)
        action(link);
    EXPECT_EQ(log, GetParam().forwarded);
}

// Lengths 0, 64, 128 and 192 leave a marker due, while 3, 32 and 65 do not. A later write replaces
// what an earlier one left due: 64 followed by a packet of 3 sends none. The marker after a packet
// write goes out through writePacket, not write.
INSTANTIATE_TEST_SUITE_P(
    Cases, PseudoZlpSequence,
    ::testing::Values(
        Sequence{"ReadAfterConstruction", {read(8)}, {"read 8"}},
        Sequence{"Write64ThenRead", {write(64), read(8)}, {"write 64", "write FF", "read 8"}},
        Sequence{"Write65ThenRead", {write(65), read(8)}, {"write 65", "read 8"}},
        Sequence{"Write32ThenRead", {write(32), read(8)}, {"write 32", "read 8"}},
        Sequence{"Write0ThenRead", {write(0), read(8)}, {"write 0", "write FF", "read 8"}},
        Sequence{"Write128ThenTwoReads", {write(128), read(8), read(8)}, {"write 128", "write FF", "read 8", "read 8"}},
        Sequence{"LastWriteDecides",
                 {write(64), writePacket(3), readPacket(8)},
                 {"write 64", "writePacket 3", "readPacket 8"}},
        Sequence{"PacketMarkerGoesAsAPacket", {writePacket(192), readPacket(8)}, {"writePacket 192", "writePacket FF", "readPacket 8"}},
        Sequence{"EachWholeWriteGetsOneMarker",
                 {write(64), read(2), write(64), read(2)},
                 {"write 64", "write FF", "read 2", "write 64", "write FF", "read 2"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A wrapper around a recording link, with the recorder at hand.
struct Wrapped {
    // Member order matters here: the log and flag must exist before the recorder that refers to
    // them, and they outlive the link, which is declared last and so destroyed first.
    std::vector<std::string> log;
    bool destroyed = false;
    std::unique_ptr<RecordingLink> owned = std::make_unique<RecordingLink>(log, destroyed);
    // Bound to the recorder itself, not to the pointer, so it stays valid once the next member has
    // moved ownership into the wrapper.
    RecordingLink& inner = *owned;
    ConnectDataLinkWithPseudoZLP link{std::move(owned)};
};

// The marker state may change only after the inner write has succeeded. If a failed 5 cleared it,
// the first read would send no "write FF"; if a failed 64 set it, the second read would send one.
TEST(PseudoZlp, AWriteThatRaisesLeavesTheMarkerStateAsItWas)
{
    Wrapped w;
    RecordingLink& inner = w.inner;
    ConnectDataLinkWithPseudoZLP& link = w.link;
    const std::vector<std::string>& log = w.log;
    std::uint8_t bytes[64] = {};

    // A marker was due before the failed write: it is still due.
    link.write(bytes, 64);
    inner.writesToRaise = 1;
    EXPECT_THROW(link.write(bytes, 5), HException);
    link.read(bytes, 4);

    // None was due before the failed write of 64: none goes out.
    link.write(bytes, 5);
    inner.writesToRaise = 1;
    EXPECT_THROW(link.write(bytes, 64), HException);
    link.read(bytes, 4);

    EXPECT_EQ(log, (std::vector<std::string>{"write 64", "write raised", "write FF", "read 4", "write 5", "write raised",
                                             "read 4"}));
}

// The due state is cleared only once the marker has gone out. The first read fails on the marker
// and never reaches the inner read, hence a single "read 4" in the log.
TEST(PseudoZlp, AMarkerThatRaisesIsSentAgainAtTheNextRead)
{
    Wrapped w;
    RecordingLink& inner = w.inner;
    ConnectDataLinkWithPseudoZLP& link = w.link;
    const std::vector<std::string>& log = w.log;
    std::uint8_t bytes[64] = {};
    link.write(bytes, 64);
    inner.writesToRaise = 1;
    EXPECT_THROW(link.read(bytes, 4), HException);
    link.read(bytes, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"write 64", "write raised", "write FF", "read 4"}));
}

// A timeout set on the wrapper stays there: 60000 is read back from it while the inner link keeps
// its default.
TEST(PseudoZlp, KeepsItsTimeoutsAndPassesResetOn)
{
    std::vector<std::string> log;
    bool destroyed = false;
    ConnectDataLinkWithPseudoZLP link(std::make_unique<RecordingLink>(log, destroyed));
    link.setTimeout(60000);
    EXPECT_EQ(link.timeoutMs(), 60000);
    EXPECT_EQ(link.wrappedLink().timeoutMs(), HDataLink::defaultTimeoutMs);
    link.purge();
    link.resetDevice();
    EXPECT_EQ(log, (std::vector<std::string>{"reset"})) << "purge is not passed on";
}

TEST(PseudoZlp, DestroyingTheWrapperDestroysTheWrappedLink)
{
    std::vector<std::string> log;
    bool destroyed = false;
    std::unique_ptr<HIOInterface> link =
        std::make_unique<ConnectDataLinkWithPseudoZLP>(std::make_unique<RecordingLink>(log, destroyed));
    // Still false here, which shows that moving the recorder into the wrapper did not destroy it.
    EXPECT_FALSE(destroyed);
    // Deletes through HIOInterface, so the destructor chain has to work from that base down to the
    // recorder.
    link.reset();
    EXPECT_TRUE(destroyed);
}

} // namespace
