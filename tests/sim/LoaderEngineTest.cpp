/*
 * Talks to the virtual probe's loader through its pipes, request by request, and checks both the
 * replies and the memory behind them. The first test goes through a whole update: connect, erase,
 * write, check, information, disconnect. The others take single rules: writing can only clear
 * bits, a request with another key gets no answer, and a range outside memory gets status zero.
 * Replies begin with a tag byte, and the fields after it are read at fixed offsets.
 */
#include "SimHarness.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "loader/MemoryChecksum.h"

#include <span>

using namespace simtest;

namespace {

// A view of the first catalogue entry's image, not a copy of it.
std::span<const std::uint8_t> tallisImage()
{
    const FirmwareCatalogueEntry& tallis = firmwareCatalogue()[0];
    return {tallis.image, tallis.imageLength};
}

class SimLoaderEngine : public WorldTest {
protected:
    // Starts from the default probe and fixes what the tests below rely on: images load at 0x6000,
    // and memory ends at 0x40000.
    sim::ProbeConfig config() const
    {
        sim::ProbeConfig config;
        config.productId = 16;
        config.loadAddress = 0x6000;
        config.memorySize = 0x40000;
        return config;
    }
};

} // namespace

TEST_F(SimLoaderEngine, FullExchangeInstallsAndReportsTheImage)
{
    sim::VirtualDevice& device = world.attachProbe(config());
    Pipes pipes = openPipes(device.devicePath());
    auto image = tallisImage();
    const auto length = static_cast<std::uint32_t>(image.size());

    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
    EXPECT_EQ(pipes.exchange(memoryRequest(loaderTagEraseMemory, 0x6000, length), 2), (Bytes{0xFA, 0x01}));
    // A write takes two sends, the request with address and length and then the data, and is
    // answered once, after the data.
    ASSERT_TRUE(pipes.send(memoryRequest(loaderTagWriteMemory, 0x6000, length)));
    ASSERT_TRUE(pipes.send(Bytes(image.begin(), image.end())));
    EXPECT_EQ(pipes.receive(2), (Bytes{0xFC, 0x01}));

    // The reply is tag, status and a four-byte checksum, which therefore starts at offset 2.
    std::optional<Bytes> sum = pipes.exchange(memoryRequest(loaderTagCheckMemory, 0x6000, length), 6);
    ASSERT_TRUE(sum && sum->size() == 6u);
    EXPECT_EQ(wordAt(*sum, 2), memoryChecksum(image.data(), image.size()));

    // Asks for more than the reply holds, so that the 77 bytes received show its real length.
    std::optional<Bytes> info = pipes.exchange(request(loaderTagGetInfo), 100);
    ASSERT_TRUE(info && info->size() == 77u);
    const ImageHeader header = decodeImageHeader(image.data());
    EXPECT_EQ(info->at(0), 0xF7);
    EXPECT_EQ(halfwordAt(*info, 1), 1);
    EXPECT_EQ(halfwordAt(*info, 3), 3);
    // 1 tells that an image is installed; the same word is 0 while the memory is erased. The
    // header fields follow from offset 13.
    EXPECT_EQ(wordAt(*info, 9), 1u);
    EXPECT_EQ(wordAt(*info, 13), imageMagic);
    EXPECT_EQ(wordAt(*info, 17), header.headerSize);
    EXPECT_EQ(wordAt(*info, 21), header.payloadLength);
    EXPECT_EQ(wordAt(*info, 25), header.payloadChecksum);
    EXPECT_EQ(wordAt(*info, 29), header.formatVersion);
    EXPECT_EQ(halfwordAt(*info, 33), header.versionMajor);
    EXPECT_EQ(halfwordAt(*info, 37), header.versionMinor);
    // The build text takes 36 bytes from offset 41 and so ends exactly at the reply's 77th byte.
    EXPECT_TRUE(std::equal(header.buildText.begin(), header.buildText.begin() + 36, info->begin() + 41));

    EXPECT_EQ(pipes.exchange(request(loaderTagDisconnect), 2), (Bytes{0xFD, 0x01}));
    EXPECT_TRUE(device.probe()->holdsImage(0x6000, image));
    EXPECT_FALSE(device.probe()->connected());
    // Tags in the order sent: connect, erase, write, check, information, disconnect. The image
    // data leaves no tag of its own.
    EXPECT_EQ(device.probe()->requestTags(), (Bytes{1, 5, 3, 7, 8, 2}));
}

TEST_F(SimLoaderEngine, ErasedMemoryReportsNoImage)
{
    sim::VirtualDevice& device = world.attachProbe(config());
    Pipes pipes = openPipes(device.devicePath());
    std::optional<Bytes> info = pipes.exchange(request(loaderTagGetInfo), 77);
    ASSERT_TRUE(info);
    EXPECT_EQ(wordAt(*info, 9), 0u);
    EXPECT_NE(wordAt(*info, 13), imageMagic);
}

TEST_F(SimLoaderEngine, WriteWithoutEraseOnlyClearsBitsAndFailsTheChecksum)
{
    sim::VirtualDevice& device = world.attachProbe(config());
    Pipes pipes = openPipes(device.devicePath());
    const Bytes first{0xF0, 0x0F, 0xAA, 0x55};
    const Bytes second{0x3C, 0x3C, 0xFF, 0x00};

    EXPECT_EQ(pipes.exchange(memoryRequest(loaderTagEraseMemory, 0x100, 4), 2), (Bytes{0xFA, 0x01}));
    // Only the first round writes to erased memory; the second goes over it without an erase.
    for (const Bytes& data : {first, second}) {
        ASSERT_TRUE(pipes.send(memoryRequest(loaderTagWriteMemory, 0x100, 4)));
        ASSERT_TRUE(pipes.send(data));
        EXPECT_EQ(pipes.receive(2), (Bytes{0xFC, 0x01}));
    }

    // Each byte is the AND of the two writes: F0 & 3C = 30, 0F & 3C = 0C, AA & FF = AA, 55 & 00 =
    // 00.
    const Bytes anded{0x30, 0x0C, 0xAA, 0x00};
    EXPECT_EQ(device.probe()->memory(0x100, 4), anded);
    std::optional<Bytes> sum = pipes.exchange(memoryRequest(loaderTagCheckMemory, 0x100, 4), 6);
    ASSERT_TRUE(sum);
    EXPECT_NE(wordAt(*sum, 2), memoryChecksum(second.data(), second.size()));
    EXPECT_EQ(wordAt(*sum, 2), memoryChecksum(anded.data(), anded.size()));
}

TEST_F(SimLoaderEngine, RequestWithAnotherKeyIsNotAnswered)
{
    sim::VirtualDevice& device = world.attachProbe(config());
    Pipes pipes = openPipes(device.devicePath());

    ASSERT_TRUE(pipes.send(request(loaderTagGetInfo, wrongKey)));
    const auto before = elapsed();
    EXPECT_FALSE(pipes.receive(77, 5000));
    // The receive must last its full timeout, which shows that no late or partial answer came.
    EXPECT_EQ(elapsed() - before, std::chrono::milliseconds(5000));
    // Such a request has a counter of its own and is left out of the list of tags.
    EXPECT_EQ(device.probe()->unkeyedRequests(), 1u);
    EXPECT_TRUE(device.probe()->requestTags().empty());

    // The stream stays in step: the next keyed request is answered.
    std::optional<Bytes> info = pipes.exchange(request(loaderTagGetInfo), 77);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 77u);
}

TEST_F(SimLoaderEngine, RangesOutsideMemoryAnswerStatusZero)
{
    sim::VirtualDevice& device = world.attachProbe(config());
    Pipes pipes = openPipes(device.devicePath());
    const std::uint32_t size = config().memorySize;

    struct Case {
        Bytes request;
        Bytes data;
        Bytes reply;
    };
    // The ranges overrun in different ways. The first ends 4 bytes past memory; the second wraps
    // in 32 bits, 0xFFFFFFF0 + 0x20 = 0x10, so its end address alone would look valid; the write
    // starts just past the last byte; the check has one byte inside and one outside.
    const Case cases[] = {
        {memoryRequest(loaderTagEraseMemory, size - 4, 8), {}, {0xFA, 0x00}},
        {memoryRequest(loaderTagEraseMemory, 0xFFFFFFF0u, 0x20), {}, {0xFA, 0x00}},
        {memoryRequest(loaderTagWriteMemory, size, 1), {0x00}, {0xFC, 0x00}},
        {memoryRequest(loaderTagCheckMemory, size - 1, 2), {}, {0xF8, 0x00, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pipes.send(c.request));
        // The data is sent although the write will be refused: the loader takes it in before
        // answering, which keeps the next request in step.
        if (!c.data.empty()) {
            ASSERT_TRUE(pipes.send(c.data));
        }
        // A refused check still has its full six bytes, with zeros in place of the checksum.
        EXPECT_EQ(pipes.receive(static_cast<std::uint32_t>(c.reply.size())), c.reply);
    }
}
