// The fake generic USB driver library (see FakeWinUsb.h).
#include "tests/win32/FakeWinUsb.h"

namespace {

// The single record of settings and calls. Its address also serves as the interface handle, which
// makes that handle non-null and easy to recognize when it comes back.
FakeWinUsbState state;

// The interface handle this library hands out.
WINUSB_INTERFACE_HANDLE theInterface() { return &state; }

// Shared by reads and writes, so the last pipe and length are those of the latest transfer in
// either direction. The count is stored without a null check: callers must pass a place for it.
void recordTransfer(UCHAR pipeId, ULONG length, PULONG transferred, LPOVERLAPPED overlapped)
{
    state.lastPipeId = pipeId;
    state.lastLength = length;
    // Only ever cleared here, so one overlapped transfer among many still shows at the end of a
    // test.
    if (overlapped)
        state.everyTransferSynchronous = false;
    *transferred = state.transferCount;
}

} // namespace

extern "C" {

__declspec(dllexport) FakeWinUsbState* WINAPI FakeWinUsb_State() { return &state; }

__declspec(dllexport) WINBOOL WINAPI WinUsb_Initialize(HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    ++state.initializeCalls;
    // Noted before the result is decided, so a refused call is counted and its file known as well.
    state.initializedFile = DeviceHandle;
    if (!state.initializeResult)
        return FALSE;
    *InterfaceHandle = theInterface();
    return TRUE;
}

__declspec(dllexport) WINBOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    ++state.freeCalls;
    state.freedTheInterfaceItGave = InterfaceHandle == theInterface();
    DWORD flags = 0;
    // The query succeeds only for an open handle, which tells whether the interface was freed
    // before its file was closed. The flags it returns are not used.
    state.fileOpenAtFree = GetHandleInformation(state.initializedFile, &flags) != FALSE;
    return TRUE;
}

__declspec(dllexport) WINBOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE, UCHAR AlternateInterfaceNumber,
                                                                   PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor)
{
    // Only alternate setting 0 exists here; questions about others are counted and refused.
    if (AlternateInterfaceNumber != 0) {
        ++state.otherAlternateSettingsAsked;
        return FALSE;
    }
    *UsbAltInterfaceDescriptor = {};
    UsbAltInterfaceDescriptor->bNumEndpoints = state.endpointCount;
    return TRUE;
}

__declspec(dllexport) WINBOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE, UCHAR AlternateInterfaceNumber,
                                                      UCHAR PipeIndex, PWINUSB_PIPE_INFORMATION PipeInformation)
{
    // Counts refused queries too, including those past the last pipe.
    ++state.pipeQueries;
    if (AlternateInterfaceNumber != 0) {
        ++state.otherAlternateSettingsAsked;
        return FALSE;
    }
    // The endpoint count is set separately from the pipe table and may exceed it, so the index is
    // checked against both.
    if (PipeIndex >= state.endpointCount || PipeIndex >= sizeof state.pipes / sizeof state.pipes[0])
        return FALSE;
    *PipeInformation = {};
    PipeInformation->PipeType = state.pipes[PipeIndex].type;
    PipeInformation->PipeId = state.pipes[PipeIndex].id;
    return TRUE;
}

__declspec(dllexport) WINBOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE, UCHAR PipeID, PUCHAR Buffer,
                                                     ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    ++state.reads;
    recordTransfer(PipeID, BufferLength, LengthTransferred, Overlapped);
    // A far end, if set, supplies the data and the result and may replace the count stored just
    // before. Without one the buffer is left untouched and the preset count and result are the
    // answer.
    if (state.farEnd.read)
        return state.farEnd.read(state.farEnd.context, PipeID, Buffer, BufferLength, LengthTransferred);
    return state.transferResult;
}

__declspec(dllexport) WINBOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE, UCHAR PipeID, PUCHAR Buffer,
                                                      ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    ++state.writes;
    recordTransfer(PipeID, BufferLength, LengthTransferred, Overlapped);
    // Works as for reads: the far end decides if there is one, and otherwise the data is ignored
    // and the preset result returned.
    if (state.farEnd.write)
        return state.farEnd.write(state.farEnd.context, PipeID, Buffer, BufferLength, LengthTransferred);
    return state.transferResult;
}

} // extern "C"
