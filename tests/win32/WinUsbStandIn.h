#pragma once

// What the tests of the generic USB driver stand on: a file for a device path and the stand-in
// driver library (FakeWinUsb) with its state reset.

#include "tests/win32/FakeWinUsb.h"

#include "platform/win32/UniqueModule.h"

#include <string>

// A file of the test's own standing in for a device path, so that whether the backend still
// holds it can be seen: it opens without sharing only once nobody else has it open.
class ScratchFile {
public:
    ScratchFile()
    {
        char folder[MAX_PATH] = {};
        char name[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "qvu", 0, name);
        path_ = name;
    }
    ~ScratchFile() { DeleteFileA(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }
    bool openedByNobody() const
    {
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    }

private:
    std::string path_;
};

// The fake library loaded by the test as well, its state reset. Dropping the test's own load
// unloads the library unless the backend still holds one.
class FakeLibrary {
public:
    FakeLibrary() : module_(LoadLibraryA(fakeWinUsbLibrary))
    {
        if (!module_)
            return;
        auto entry = platform::win32::resolveEntryPoint<FakeWinUsbStateEntry>(module_.get(), "FakeWinUsb_State");
        state_ = entry ? entry() : nullptr;
        if (state_)
            *state_ = FakeWinUsbState{};
    }

    FakeWinUsbState* state() const { return state_; }
    // True when the library went with the test's load, so the backend kept none of its own.
    bool goneWithTheTestsLoad()
    {
        module_.reset();
        state_ = nullptr;
        return GetModuleHandleA(fakeWinUsbLibrary) == nullptr;
    }

private:
    platform::win32::UniqueModule module_;
    FakeWinUsbState* state_ = nullptr;
};
