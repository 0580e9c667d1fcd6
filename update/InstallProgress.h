#pragma once

#include <cstdint>
#include <functional>

// The steps of an installation as every front end names them. An installation reports them in
// this order, Reopening only for a model that re-enumerates after its first connect, Checksumming
// only where the installed image may be the carried one already (the loader's checksum of its
// range, which may end the installation before the erase). Opening is a front end's own step
// before it: the probe opened and its loader read.
enum class InstallPhase { Opening, Connecting, Reopening, Checksumming, Erasing, Writing, Verifying, Disconnecting };

// What stands for a phase, for the machine and for the user.
struct InstallPhaseText {
    const char* name;        // in JSON: "open", "connect", "reopen", "checksum", ...
    const char* word;        // in a row on the screen: "opening", "connecting", ...
    // The status line's text while the phase goes over the image in pieces; null for the phases
    // that do not (their progress has no bytes to count).
    const char* description;
    // Leads the message of a failure in the phase; empty where the cause is told unchanged.
    const char* errorPrefix;
};

const InstallPhaseText& phaseText(InstallPhase phase);

// Whether the phase goes over the image in pieces, with bytes done of a total.
inline bool countsBytes(InstallPhase phase) { return phaseText(phase).description != nullptr; }

// The unit a phase's progress counts.
inline constexpr const char* progressUnit = "bytes";

// One report of an installation.
struct InstallEvent {
    enum class Kind {
        Entered,  // the phase begins; `done` is 0
        Advanced, // a piece of it is done; `done` went up (only phases that count bytes)
        Failed,   // it ends in the error the installation raises next; `done` as it was
    };
    Kind kind = Kind::Entered;
    InstallPhase phase = InstallPhase::Connecting;
    std::uint32_t done = 0;  // bytes done in the phase
    std::uint32_t total = 0; // the bytes it goes over; 0 for a phase that counts none
};

using InstallProgress = std::function<void(const InstallEvent& event)>;
