// Every model, every phase of an installation, the first, a middle and the last piece, and every
// way the probe can fail there: the installation ends with the system's message for it, leaves
// no handle open beyond the page's link, and once the fault is gone a second Install leaves the
// carried image in the probe, verified.

#include "ProbePage.h"

#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Model {
    const char* name;
    std::uint16_t productId;
    const char* serial;
    std::size_t row;
    bool bridge; // reached through the FTDI bridge link; the others through the native-driver link
};

constexpr std::array<Model, 4> models{{
    {"tallis", 3, "T0000301", 0, true},
    {"wren", 4, "04020017", 1, false},
    {"heron", 16, "H0001601", 2, false},
    {"plover", 5, "P0000501", 3, true},
}};

enum class Phase { Connect, Erase, Write, Verify, Disconnect };
enum class Piece { First, Middle, Last };
enum class Fault { Unplug, NoReply, WrongTag, StatusZero, CorruptChecksum };

struct MatrixCase {
    std::size_t model;
    Phase phase;
    Piece piece; // of the phases in pieces; connect and disconnect are one request
    Fault fault;
};

const char* nameOf(Phase phase)
{
    static constexpr std::array names{"connect", "erase", "write", "verify", "disconnect"};
    return names[static_cast<std::size_t>(phase)];
}

const char* nameOf(Piece piece)
{
    static constexpr std::array names{"first", "middle", "last"};
    return names[static_cast<std::size_t>(piece)];
}

const char* nameOf(Fault fault)
{
    static constexpr std::array names{"unplug", "noReply", "wrongTag", "statusZero", "corruptChecksum"};
    return names[static_cast<std::size_t>(fault)];
}

bool inPieces(Phase phase) { return phase == Phase::Erase || phase == Phase::Write || phase == Phase::Verify; }

std::uint32_t pieceCount(const Model& model)
{
    return (firmwareCatalogue()[model.row].imageLength + installPieceSize - 1) / installPieceSize;
}

std::uint32_t pieceIndex(const Model& model, Piece piece)
{
    const std::uint32_t count = pieceCount(model);
    return piece == Piece::First ? 0 : piece == Piece::Middle ? count / 2 : count - 1;
}

std::uint8_t requestTag(Phase phase)
{
    static constexpr std::array tags{loaderTagConnect, loaderTagEraseMemory, loaderTagWriteMemory,
                                     loaderTagCheckMemory, loaderTagDisconnect};
    return tags[static_cast<std::size_t>(phase)];
}

// A status fault needs a tag-and-status answer, a checksum fault a checksum answer.
bool applies(Fault fault, Phase phase)
{
    if (fault == Fault::CorruptChecksum)
        return phase == Phase::Verify;
    if (fault == Fault::StatusZero)
        return phase != Phase::Verify;
    return true;
}

std::vector<MatrixCase> matrix()
{
    std::vector<MatrixCase> cases;
    for (std::size_t model = 0; model < models.size(); ++model)
        for (Phase phase : {Phase::Connect, Phase::Erase, Phase::Write, Phase::Verify, Phase::Disconnect})
            for (Fault fault : {Fault::Unplug, Fault::NoReply, Fault::WrongTag, Fault::StatusZero, Fault::CorruptChecksum}) {
                if (!applies(fault, phase))
                    continue;
                if (!inPieces(phase)) {
                    cases.push_back({model, phase, Piece::First, fault});
                    continue;
                }
                std::vector<std::uint32_t> seen;
                for (Piece piece : {Piece::First, Piece::Middle, Piece::Last}) {
                    // A two-piece image has no middle piece of its own.
                    const std::uint32_t index = pieceIndex(models[model], piece);
                    if (std::find(seen.begin(), seen.end(), index) != seen.end())
                        continue;
                    seen.push_back(index);
                    cases.push_back({model, phase, piece, fault});
                }
            }
    return cases;
}

void PrintTo(const MatrixCase& c, std::ostream* out)
{
    *out << models[c.model].name << ' ' << nameOf(c.phase) << ' ' << nameOf(c.piece) << ' ' << nameOf(c.fault);
}

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info)
{
    const MatrixCase& c = info.param;
    std::string name = std::string(models[c.model].name) + "_" + nameOf(c.phase);
    if (inPieces(c.phase))
        name += std::string("_") + nameOf(c.piece);
    return name + "_" + nameOf(c.fault);
}

const char* phasePrefix(Phase phase)
{
    switch (phase) {
    case Phase::Erase:
        return "Erase failed : ";
    case Phase::Write:
        return "Download failed : ";
    case Phase::Verify:
        return "Verify failed : ";
    default:
        return "";
    }
}

const char* failureOf(Phase phase)
{
    static constexpr std::array texts{"connect failed", "memory erase failed", "memory write failed", "",
                                      "disconnect failed"};
    return texts[static_cast<std::size_t>(phase)];
}

// The message the installation ends with; empty when it succeeds all the same.
std::string expectedMessage(const MatrixCase& c)
{
    const Model& model = models[c.model];
    const bool reopens = firmwareCatalogue()[model.row].reopensAfterConnect;
    if (c.phase == Phase::Connect && reopens) {
        // The connect that meets the fault is one of the re-open cycle, which tries again; only a
        // probe that has gone stays unreachable, and the cycle's last failure is reported.
        return c.fault == Fault::Unplug ? "cannot open device driver" : "";
    }
    std::string cause;
    switch (c.fault) {
    case Fault::Unplug:
        // A bridge link starts a connect with a purge of the chip; anything else starts by writing.
        cause = model.bridge ? (c.phase == Phase::Connect ? "cannot purge RX" : "write timed out") : "write operation failed";
        break;
    case Fault::NoReply:
        cause = model.bridge ? "hardware error: target JTAG adapter data link read timed out" : "read operation timed out";
        break;
    case Fault::WrongTag:
        // The checksum answer's tag is not examined.
        if (c.phase == Phase::Verify)
            return "";
        cause = std::string(failureOf(c.phase)) + ", unexpected tag returned";
        break;
    case Fault::StatusZero:
        cause = failureOf(c.phase);
        break;
    case Fault::CorruptChecksum:
        cause = "crc check mismatch";
        break;
    }
    return phasePrefix(c.phase) + cause;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u);
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    soak::ProbePage onlyPage()
    {
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        if (probes.size() != 1)
            throw std::runtime_error("expected exactly one probe");
        return soak::buildPage(probes.front(), *catalogueEntryFor(probes.front()));
    }

    // Sets the fault off just before the request it is meant for goes out.
    void arm(const MatrixCase& c, sim::VirtualDevice& device)
    {
        if (c.fault == Fault::Unplug) {
            device.unplug();
            return;
        }
        static constexpr std::array kinds{sim::Fault::NoReply, sim::Fault::NoReply, sim::Fault::WrongTag,
                                          sim::Fault::StatusZero, sim::Fault::CorruptChecksum};
        device.probe()->faults().inject(kinds[static_cast<std::size_t>(c.fault)], 1, requestTag(c.phase));
    }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
};

} // namespace

TEST_P(FaultMatrix, EndsWithTheSystemsMessageAndASecondInstallLands)
{
    const MatrixCase& c = GetParam();
    const Model& model = models[c.model];
    const FirmwareCatalogueEntry& entry = firmwareCatalogue()[model.row];
    sim::ProbeConfig config = sim::modelProbe(model.productId, model.serial, true);
    // One version back, so the image that lands is told from the one that was there.
    ImageHeader older = decodeImageHeader(entry.image);
    --older.versionMinor;
    auto olderHeader = encodeImageHeader(older);
    std::copy(olderHeader.begin(), olderHeader.end(), config.installedImage.begin());
    sim::VirtualDevice& device = world.attachProbe(config);

    soak::ProbePage page = onlyPage();
    const sim::HandleCounts pageHandles = world.handles();

    // The installation's own reports say where it is; the fault goes in at the right one.
    const std::uint32_t armAt = inPieces(c.phase) ? pieceIndex(model, c.piece) * installPieceSize : 0;
    std::optional<Phase> phase;
    bool armed = false;
    auto progress = [&](int step, int, const char* taskdesc, const char*) {
        if (taskdesc) {
            const std::string text = taskdesc;
            phase = text.starts_with("Erasing") ? Phase::Erase : text.starts_with("Downloading") ? Phase::Write : Phase::Verify;
        }
        const bool due = c.phase == Phase::Disconnect
                             ? phase == Phase::Verify && static_cast<std::uint32_t>(step) == entry.imageLength
                             : phase == c.phase && static_cast<std::uint32_t>(step) == armAt;
        if (due && !armed) {
            armed = true;
            arm(c, device);
        }
    };
    if (c.phase == Phase::Connect) {
        armed = true;
        arm(c, device);
    }

    EXPECT_EQ(soak::pressInstall(page, progress), expectedMessage(c));
    EXPECT_TRUE(armed) << "the fault never went in";
    // Nothing open but what the page holds: its link, when it still has one.
    sim::HandleCounts handles = world.handles();
    EXPECT_EQ(handles.interfaceSets, 0u);
    EXPECT_EQ(handles.pipeFiles, page.link ? pageHandles.pipeFiles : 0u);
    EXPECT_EQ(handles.requests, page.link ? pageHandles.requests : 0u);
    EXPECT_EQ(world.outstandingRequests(), 0u);

    // The fault cleared. A probe that was pulled out is plugged in again: the window dropped its
    // page when it saw it gone and builds a new one now. Otherwise the same page installs again.
    device.probe()->faults().clear();
    if (c.fault == Fault::Unplug) {
        page = {};
        device.plugIn();
        page = onlyPage();
    }
    EXPECT_EQ(soak::pressInstall(page), "");
    page = {};
    EXPECT_TRUE(device.probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    EXPECT_EQ(device.probe()->requestTags().back(), loaderTagDisconnect) << "verified and disconnected";
}

INSTANTIATE_TEST_SUITE_P(AllModels, FaultMatrix, ::testing::ValuesIn(matrix()), caseName);
