/*
 * Finds a phase's texts by using its enum value as the array index. Null descriptions and empty
 * prefixes also steer control: countsBytes() tests the former, and runStep() rethrows the original
 * exception on the latter.
 */
#include "update/InstallProgress.h"

#include <array>
#include <cstddef>

namespace {

// In the order of InstallPhase.
constexpr std::array<InstallPhaseText, 8> phaseTexts{{
    {"open", "opening", nullptr, ""},
    {"connect", "connecting", nullptr, ""},
    {"reopen", "reopening", nullptr, ""},
    {"checksum", "checksumming", nullptr, "Verify failed : "},
    {"erase", "erasing", "Erasing memory, do not remove Quorvex", "Erase failed : "},
    {"write", "writing", "Downloading firmware, do not remove Quorvex", "Download failed : "},
    {"verify", "verifying", "Verifying firmware", "Verify failed : "},
    {"disconnect", "disconnecting", nullptr, ""},
}};

// Compares counts only: two swapped rows would pass, and Disconnecting has to stay the last phase.
static_assert(phaseTexts.size() == static_cast<std::size_t>(InstallPhase::Disconnecting) + 1);

} // namespace

const InstallPhaseText& phaseText(InstallPhase phase) { return phaseTexts[static_cast<std::size_t>(phase)]; }
