#pragma once

// A stand-in for the generic USB driver's library: the six entry points the backend resolves,
// answering from and recording into one state record that the tests reach through
// FakeWinUsb_State. The tests hold their own load of the library so the record outlives the
// backend's load.

#include "platform/win32/Win32Api.h"

#include <winusb.h>

inline constexpr const char* fakeWinUsbLibrary = "qv-fake-winusb.dll";

struct FakeWinUsbPipe {
    USBD_PIPE_TYPE type;
    UCHAR id;
};

// A device behind the pipes: when set, every read and write is handed to it after it is
// recorded, and its answer is the call's. `context` is the test's own.
using FakeWinUsbTransfer = BOOL(WINAPI*)(void* context, UCHAR pipeId, PUCHAR buffer, ULONG length, PULONG transferred);
struct FakeWinUsbFarEnd {
    void* context = nullptr;
    FakeWinUsbTransfer read = nullptr;
    FakeWinUsbTransfer write = nullptr;
};

struct FakeWinUsbState {
    // What the library answers.
    BOOL initializeResult = TRUE;
    UCHAR endpointCount = 0;
    FakeWinUsbPipe pipes[8] = {};
    BOOL transferResult = TRUE;
    ULONG transferCount = 0;
    FakeWinUsbFarEnd farEnd; // answers instead of transferResult and transferCount when set

    // What it was asked.
    int initializeCalls = 0;
    HANDLE initializedFile = nullptr;
    int freeCalls = 0;
    bool freedTheInterfaceItGave = false;
    bool fileOpenAtFree = false;
    int otherAlternateSettingsAsked = 0; // queries for any setting but 0
    int pipeQueries = 0;
    int reads = 0;
    int writes = 0;
    UCHAR lastPipeId = 0;
    ULONG lastLength = 0;
    bool everyTransferSynchronous = true; // no overlapped block was ever given
};

using FakeWinUsbStateEntry = FakeWinUsbState*(WINAPI*)();
