// What an installation tells of itself: the phase it is in, named once for the machine and once
// for the user, with the bytes done; and what a fleet's job makes of it.
#include "update/FirmwareInstallation.h"
#include "update/Fleet.h"
#include "update/InstallProgress.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Failures name the phase as JSON does.
void PrintTo(InstallPhase phase, std::ostream* out) { *out << phaseText(phase).name; }

namespace {

using Kind = InstallEvent::Kind;

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Entered:
        return "entered";
    case Kind::Advanced:
        return "advanced";
    case Kind::Failed:
        return "failed";
    }
    return "?";
}

std::string shown(const InstallEvent& event)
{
    return std::string(phaseText(event.phase).name) + ' ' + kindName(event.kind) + ' ' + std::to_string(event.done) +
           '/' + std::to_string(event.total);
}

class Installation : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(world.openHandles(), 0u); }

    // Installs into the one probe attached; the events it reported, and its message if it failed.
    std::optional<std::string> install(bool firmwareMissing = false)
    {
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        if (probes.size() != 1)
            return "expected one probe";
        DeviceRecord record = probes.front();
        std::unique_ptr<HDataLink> link = openProbeLink(record);
        try {
            FirmwareInstallation(*catalogueEntryFor(record), [this](const InstallEvent& event) {
                events.push_back(event);
            }).run(record, link, firmwareMissing);
        } catch (const HException& error) {
            return error.message();
        }
        return std::nullopt;
    }

    std::vector<InstallPhase> entered() const
    {
        std::vector<InstallPhase> phases;
        for (const InstallEvent& event : events)
            if (event.kind == Kind::Entered)
                phases.push_back(event.phase);
        return phases;
    }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    std::vector<InstallEvent> events;
};

using P = InstallPhase;

struct ModelCase {
    const char* name;
    std::uint16_t productId;
    bool firmwareInstalled;
    std::vector<InstallPhase> phases;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class InstallationOf : public Installation, public ::testing::WithParamInterface<ModelCase> {};

} // namespace

// Every phase is entered once, in order; only the phases over the image count bytes, up to
// their total piece by piece; nothing fails.
TEST_P(InstallationOf, EntersEachPhaseInTurnAndCountsOnlyTheImagesBytes)
{
    const ModelCase& c = GetParam();
    sim::ProbeConfig config = sim::modelProbe(c.productId, "04020017", c.firmwareInstalled);
    config.reenumerationDelayMs = 100;
    world.attachProbe(config);
    ASSERT_EQ(install(!c.firmwareInstalled), std::nullopt);
    EXPECT_EQ(entered(), c.phases);

    const std::uint32_t length =
        catalogueEntryFor(selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1).front())->imageLength;
    std::optional<InstallEvent> last;
    for (const InstallEvent& event : events) {
        SCOPED_TRACE(shown(event));
        EXPECT_NE(event.kind, Kind::Failed);
        EXPECT_EQ(event.total, countsBytes(event.phase) ? length : 0u);
        if (event.kind == Kind::Entered) {
            EXPECT_EQ(event.done, 0u);
            // The phase before it got to its end.
            if (last && countsBytes(last->phase)) {
                EXPECT_EQ(last->done, last->total);
            }
        } else {
            ASSERT_TRUE(last.has_value());
            EXPECT_TRUE(countsBytes(event.phase));
            EXPECT_EQ(event.phase, last->phase);
            EXPECT_EQ(event.done, std::min(last->done + installPieceSize, length));
        }
        last = event;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, InstallationOf,
    ::testing::Values(ModelCase{"Tallis", 3, true, {P::Connecting, P::Erasing, P::Writing, P::Verifying, P::Disconnecting}},
                      ModelCase{"Heron", 16, true,
                                {P::Connecting, P::Reopening, P::Erasing, P::Writing, P::Verifying, P::Disconnecting}},
                      // With no firmware to hand over from, it does not re-enumerate.
                      ModelCase{"HeronWithoutFirmware", 16, false,
                                {P::Connecting, P::Erasing, P::Writing, P::Verifying, P::Disconnecting}}),
    [](const auto& tested) { return std::string(tested.param.name); });

namespace {

// A phase as the front ends name it, and an installation that fails in it.
struct PhaseCase {
    InstallPhase phase;
    const char* name;
    const char* word;
    const char* description; // null: it counts no bytes
    std::uint16_t productId;  // 0: no installation reports the phase
    std::optional<sim::Fault> fault; // none: the probe does not come back from its handover
    std::uint8_t requestTag;
    std::string message;
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }

class Phase : public Installation, public ::testing::WithParamInterface<PhaseCase> {};

} // namespace

TEST_P(Phase, IsNamedOnceAndAFailureInItEndsItWithItsPrefix)
{
    const PhaseCase& c = GetParam();
    const InstallPhaseText& text = phaseText(c.phase);
    EXPECT_STREQ(text.name, c.name);
    EXPECT_STREQ(text.word, c.word);
    EXPECT_STREQ(text.description, c.description);
    EXPECT_EQ(countsBytes(c.phase), c.description != nullptr);

    if (c.productId == 0) {
        // The front end's own step: an installation, even a whole one, never reports it.
        world.attachProbe(sim::modelProbe(16, "H1", false));
        EXPECT_EQ(install(true), std::nullopt);
        for (const InstallEvent& event : events)
            EXPECT_NE(event.phase, c.phase) << shown(event);
        return;
    }
    sim::ProbeConfig config = sim::modelProbe(c.productId, "04020017", true);
    config.reenumerationDelayMs = c.fault ? 100 : 60 * 60 * 1000;
    sim::VirtualDevice& device = world.attachProbe(config);
    if (c.fault)
        device.probe()->faults().inject(*c.fault, 1, c.requestTag);

    EXPECT_EQ(install(), std::string(text.errorPrefix) + c.message);
    ASSERT_FALSE(events.empty());
    const InstallEvent& failed = events.back();
    EXPECT_EQ(failed.kind, Kind::Failed) << shown(failed);
    EXPECT_EQ(failed.phase, c.phase) << shown(failed);
    EXPECT_EQ(entered().back(), c.phase);
    // The fault meets the phase's first request: nothing of it is done.
    EXPECT_EQ(failed.done, 0u);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const InstallEvent& event) { return event.kind == Kind::Failed; }),
              1);
    device.unplug();
}

INSTANTIATE_TEST_SUITE_P(
    Phases, Phase,
    ::testing::Values(
        PhaseCase{P::Opening, "open", "opening", nullptr, 0, {}, 0, ""},
        PhaseCase{P::Connecting, "connect", "connecting", nullptr, 5, sim::Fault::StatusZero, loaderTagConnect,
                  "connect failed"},
        PhaseCase{P::Reopening, "reopen", "reopening", nullptr, 16, std::nullopt, 0, "cannot open device driver"},
        PhaseCase{P::Erasing, "erase", "erasing", "Erasing memory, do not remove Quorvex", 16, sim::Fault::StatusZero,
                  loaderTagEraseMemory, "memory erase failed"},
        PhaseCase{P::Writing, "write", "writing", "Downloading firmware, do not remove Quorvex", 3, sim::Fault::StatusZero,
                  loaderTagWriteMemory, "memory write failed"},
        PhaseCase{P::Verifying, "verify", "verifying", "Verifying firmware", 5, sim::Fault::CorruptChecksum,
                  loaderTagCheckMemory, "crc check mismatch"},
        PhaseCase{P::Disconnecting, "disconnect", "disconnecting", nullptr, 4, sim::Fault::StatusZero, loaderTagDisconnect,
                  "disconnect failed"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Where the probe may hold the carried image, the loader's checksum of its range is a phase of
// its own between the connect and the erase: one that is current is then only disconnected, and
// a checksum that fails ends in that phase, as the verify's prefix tells.
TEST_F(Installation, ChecksumsAProbeThatMayBeCurrentInAPhaseOfItsOwn)
{
    struct Case {
        std::optional<sim::Fault> fault;
        std::vector<InstallPhase> phases;
        bool failed;
    };
    const Case cases[] = {
        {std::nullopt, {P::Connecting, P::Checksumming, P::Disconnecting}, false},
        // A wrong checksum tells the image is not there: installed after all.
        {sim::Fault::CorruptChecksum,
         {P::Connecting, P::Checksumming, P::Erasing, P::Writing, P::Verifying, P::Disconnecting}, false},
        {sim::Fault::NoReply, {P::Connecting, P::Checksumming}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phases.size());
        events.clear();
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(3, "T1", true));
        if (c.fault)
            device.probe()->faults().inject(*c.fault, 1, loaderTagCheckMemory);
        DeviceRecord record = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1).at(0);
        std::optional<std::string> failure;
        {
            ProbeSession session(record, *catalogueEntryFor(record));
            try {
                EXPECT_EQ(session.installUnlessCurrent([this](const InstallEvent& event) { events.push_back(event); }),
                          c.fault.has_value());
            } catch (const HException& error) {
                failure = error.message();
            }
        }
        EXPECT_EQ(entered(), c.phases);
        EXPECT_EQ(failure.has_value(), c.failed);
        if (c.failed) {
            EXPECT_TRUE(failure->starts_with("Verify failed : ")) << *failure;
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().kind, Kind::Failed);
            EXPECT_EQ(events.back().phase, P::Checksumming);
        }
        device.unplug();
    }
}

// A fleet's job shows the phase its installation names, with that phase's bytes: it neither
// counts the phases that opened with a description nor takes a verify that has reached the
// image's length for the disconnect.
TEST(FleetJob, ShowsThePhaseItsInstallationNames)
{
    constexpr std::uint32_t image = 16384;
    const InstallEvent steps[] = {
        {Kind::Entered, P::Connecting, 0, 0},
        // Opens with no description: neither the erase nor a count of anything.
        {Kind::Entered, P::Reopening, 0, 0},
        {Kind::Entered, P::Erasing, 0, image},
        {Kind::Advanced, P::Erasing, 8192, image},
        {Kind::Entered, P::Writing, 0, image},
        // A verify over twice the image: halfway it has done as many bytes as the image has.
        {Kind::Entered, P::Verifying, 0, 2 * image},
        {Kind::Advanced, P::Verifying, image, 2 * image},
        {Kind::Failed, P::Verifying, image, 2 * image},
        {Kind::Entered, P::Disconnecting, 0, 0},
    };
    FleetJobStatus job;
    job.imageLength = image;
    for (const InstallEvent& step : steps) {
        SCOPED_TRACE(shown(step));
        job.follow(step);
        EXPECT_EQ(job.phase, step.phase);
        EXPECT_EQ(job.phaseDone, step.done);
        EXPECT_EQ(job.phaseTotal, step.total);
    }
}
