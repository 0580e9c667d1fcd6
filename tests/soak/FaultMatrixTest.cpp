// Every model, every phase of an installation, the first, a middle and the last piece, and every
// way the probe can fail there, all through the window's own Install button: the fault reaches
// the request it is aimed at, the installation ends with the system's message for it, leaves no
// handle open beyond the page's link, gives the button and the polling back, and once the fault
// is gone (and a pulled-out probe is back, its page dropped and rebuilt by the polls) a second
// Install leaves the carried image in the probe, verified.

#include "tests/app/AppHarness.h"

#include "update/FirmwareInstallation.h"
#include "loader/LoaderProtocol.h"

#include <QProgressBar>
#include <QPushButton>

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
    bool bridge; // reached through the FTDI bridge link; the others through the native-driver link
};

constexpr std::array<Model, 4> models{{
    {"tallis", 3, "T0000301", true},
    {"wren", 4, "04020017", false},
    {"heron", 16, "H0001601", false},
    {"plover", 5, "P0000501", true},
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

const FirmwareCatalogueEntry& rowOf(const Model& model) { return apptest::rowFor(model.productId); }

std::uint32_t pieceCount(const Model& model)
{
    return (rowOf(model).imageLength + installPieceSize - 1) / installPieceSize;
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

sim::Fault simFault(Fault fault)
{
    static constexpr std::array kinds{sim::Fault::NoReply, sim::Fault::NoReply, sim::Fault::WrongTag,
                                      sim::Fault::StatusZero, sim::Fault::CorruptChecksum};
    return kinds[static_cast<std::size_t>(fault)];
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

// The message the installation ends with; none when it succeeds all the same.
std::optional<std::string> expectedMessage(const MatrixCase& c)
{
    const Model& model = models[c.model];
    if (c.phase == Phase::Connect && rowOf(model).reopensAfterConnect) {
        // The connect that meets the fault is one of the re-open cycle, which tries again; only a
        // probe that has gone stays unreachable, and the cycle's last failure is reported.
        if (c.fault == Fault::Unplug)
            return "cannot open device driver";
        return std::nullopt;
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
            return std::nullopt;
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

const QString noDevices = QStringLiteral("No devices connected, attach the Quorvex you wish to configure.");
const QString ready = QStringLiteral("Device ready.");

class FaultMatrix : public apptest::UpdaterTest, public ::testing::WithParamInterface<MatrixCase> {
protected:
    // One tick of the window's timer on the virtual clock.
    void tick()
    {
        world.clock().sleep(Updater::pollPeriodMs);
        world.settle();
        window->poll();
    }

    // Sets the fault off just before the request it is meant for goes out.
    void arm(const MatrixCase& c, sim::VirtualDevice& device)
    {
        if (c.fault == Fault::Unplug) {
            device.unplug();
            return;
        }
        device.probe()->faults().inject(simFault(c.fault), 1, requestTag(c.phase));
    }

    // Nothing open but what the page holds: its link, when it still has one.
    void expectOnlyThePagesLink(const sim::HandleCounts& pageLink)
    {
        ASSERT_NE(page(), nullptr);
        const sim::HandleCounts expected = page()->hasLink() ? pageLink : sim::HandleCounts{};
        const sim::HandleCounts handles = world.handles();
        EXPECT_EQ(handles.pipeFiles, expected.pipeFiles);
        EXPECT_EQ(handles.requests, expected.requests);
        EXPECT_EQ(world.openHandles(), expected.total());
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }
};

} // namespace

TEST_P(FaultMatrix, EndsWithTheSystemsMessageAndASecondInstallLands)
{
    const MatrixCase& c = GetParam();
    const Model& model = models[c.model];
    const FirmwareCatalogueEntry& row = rowOf(model);
    sim::VirtualDevice& device = attachModel(model.productId, model.serial);
    openWindow();
    QuorvexUpdaterWidget* const shown = page();
    ASSERT_NE(shown, nullptr) << text("statusLabel").toStdString();
    ASSERT_NE(text("installedLabel"), apptest::carriedVersionText(row));
    const sim::HandleCounts pageLink = world.handles();
    ASSERT_GT(pageLink.pipeFiles, 0u);

    // The installation's own reports say where it is; the fault goes in at the right one.
    const std::uint32_t armAt = inPieces(c.phase) ? pieceIndex(model, c.piece) * installPieceSize : 0;
    std::optional<Phase> phase;
    bool armed = false;
    const QMetaObject::Connection watch = QObject::connect(
        shown, &UpdaterWidget::progress, window.get(), [&](int step, int, const char* taskdesc, const char*) {
            if (taskdesc) {
                const std::string description = taskdesc;
                phase = description.starts_with("Erasing")       ? Phase::Erase
                        : description.starts_with("Downloading") ? Phase::Write
                                                                 : Phase::Verify;
            }
            const auto done = static_cast<std::uint32_t>(step);
            const bool due = c.phase == Phase::Disconnect ? phase == Phase::Verify && done == row.imageLength
                                                          : phase == c.phase && done == armAt;
            if (due && !armed) {
                armed = true;
                arm(c, device);
            }
        });
    if (c.phase == Phase::Connect) {
        armed = true;
        arm(c, device);
    }

    pressInstall();
    QObject::disconnect(watch);
    ASSERT_TRUE(armed) << "the fault never went in";
    // It reached the request it was aimed at, as the probe's records tell.
    if (c.fault == Fault::Unplug) {
        EXPECT_GT(device.callsWhileGone(), 0u) << "the installation never met the pulled-out probe";
    } else {
        const std::vector<sim::DeliveredFault>& delivered = device.probe()->faults().delivered();
        ASSERT_EQ(delivered.size(), 1u) << "faults delivered";
        EXPECT_EQ(delivered.front().fault, simFault(c.fault));
        EXPECT_EQ(delivered.front().requestTag, requestTag(c.phase));
        if (inPieces(c.phase)) {
            EXPECT_EQ(delivered.front().address, row.loadAddress + armAt);
        }
    }
    const std::optional<std::string> message = expectedMessage(c);
    EXPECT_EQ(errors, message ? std::vector<std::string>{*message} : std::vector<std::string>{});
    EXPECT_EQ(page(), shown) << "no poll ran, so the page is the same";
    expectOnlyThePagesLink(pageLink);
    // After a failure Install is back at once; after an installation that went through all the
    // same it stays off until the page goes.
    EXPECT_EQ(installButton()->isEnabled(), message.has_value());
    EXPECT_TRUE(window->pollingEnabled);
    EXPECT_EQ(progressBar()->value(), 0);

    // The fault cleared. A probe that was pulled out is plugged in again once the window has
    // seen it gone; a page whose installation failed stays; one whose installation went through
    // all the same is replaced.
    device.probe()->faults().clear();
    if (c.fault == Fault::Unplug) {
        tick();
        EXPECT_EQ(page(), nullptr);
        EXPECT_TRUE(blankPageShown());
        tick();
        EXPECT_EQ(text("statusLabel").toStdString(), noDevices.toStdString());
        EXPECT_EQ(world.openHandles(), 0u);
        device.plugIn();
        tick();
        EXPECT_EQ(text("statusLabel").toStdString(), ready.toStdString());
    } else if (!message) {
        tick();
        EXPECT_EQ(page(), nullptr);
        tick();
        EXPECT_EQ(text("statusLabel").toStdString(), ready.toStdString());
    } else {
        tick();
        EXPECT_EQ(page(), shown);
    }
    ASSERT_NE(page(), nullptr) << text("statusLabel").toStdString();

    const std::vector<std::string> before = errors;
    pressInstall();
    EXPECT_EQ(errors, before);
    EXPECT_TRUE(device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength}));
    EXPECT_EQ(device.probe()->requestTags().back(), loaderTagDisconnect) << "verified and disconnected";
    EXPECT_FALSE(installButton()->isEnabled()) << "the page still shows the firmware that was there before";
    EXPECT_TRUE(window->pollingEnabled);

    // The page goes at the next poll; the one after it reads the new version from the loader.
    tick();
    EXPECT_EQ(page(), nullptr);
    tick();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(text("installedLabel").toStdString(), apptest::carriedVersionText(row).toStdString());
    EXPECT_TRUE(installButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(AllModels, FaultMatrix, ::testing::ValuesIn(matrix()), caseName);
