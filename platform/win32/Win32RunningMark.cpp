// The mark is a named mutex, held by no one and only opened by name: in the session's namespace,
// and in the global one too where the account may create it, so that an uninstaller run by an
// administrator from another session sees it as well. The installer's uninstall step
// (cmake/Packaging.cmake) opens the same names.
#include "platform/RunningMark.h"
#include "platform/win32/Win32Api.h"

namespace platform {

RunningMark::RunningMark()
    : local_(CreateMutexW(nullptr, FALSE, L"QuorvexUpdate.Running")),
      global_(CreateMutexW(nullptr, FALSE, L"Global\\QuorvexUpdate.Running"))
{
}

RunningMark::~RunningMark()
{
    if (local_)
        CloseHandle(local_);
    if (global_)
        CloseHandle(global_);
}

} // namespace platform
