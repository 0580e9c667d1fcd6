#pragma once

namespace platform {

// For its life, a mark the system shows to other programs that a program of Quorvex Update
// runs: the Windows uninstaller looks for it and asks for the programs to be closed first, since
// it cannot remove a running program's files. Nothing elsewhere, where a package manager
// replaces files in use.
class RunningMark {
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    [[maybe_unused]] void* local_ = nullptr; // unused where there is no mark
    [[maybe_unused]] void* global_ = nullptr;
};

} // namespace platform
