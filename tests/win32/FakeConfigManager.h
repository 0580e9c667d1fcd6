#pragma once

// A stand-in for the configuration manager's library with its two notification entry points,
// answering from and recording into one state record that the tests reach through
// FakeConfigManager_State, and able to deliver a notification from a thread of its own, as the
// system's pool would.

#include "platform/win32/Win32DeviceEvents.h"

inline constexpr const char* fakeConfigManagerLibrary = "qv-fake-cfgmgr.dll";

struct FakeConfigManagerState {
    // What the library answers.
    platform::win32::cm::ConfigRet registerResult = platform::win32::cm::success;

    // What it was asked.
    int registerCalls = 0;
    platform::win32::cm::NotifyFilter filter{};
    void* context = nullptr;
    platform::win32::cm::Callback callback = nullptr;
    int unregisterCalls = 0;
    bool unregisteredTheOneItGave = false;
};

using FakeConfigManagerStateEntry = FakeConfigManagerState*(WINAPI*)();
// Calls the registered callback with `action` on a new thread and returns once it has run.
using FakeConfigManagerNotifyEntry = BOOL(WINAPI*)(std::int32_t action);
