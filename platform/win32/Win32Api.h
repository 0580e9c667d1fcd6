#pragma once

// The Windows API as the toolchain declares it, without the parts this backend never uses.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/TransferStatus.h"

namespace platform::win32 {

// How a transfer that failed with the system's error `error` ended, for the capture.
inline TransferStatus transferStatusOf(DWORD error)
{
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_FILE_NOT_FOUND:
        return TransferStatus::DeviceGone;
    case ERROR_GEN_FAILURE:
        return TransferStatus::Stalled;
    case ERROR_IO_INCOMPLETE:
    case ERROR_IO_PENDING:
        return TransferStatus::Pending;
    default:
        return TransferStatus::Failed;
    }
}

} // namespace platform::win32
