// The fake configuration manager library (see FakeConfigManager.h).
#include "tests/win32/FakeConfigManager.h"

namespace cm = platform::win32::cm;

namespace {

// Nothing locks this record; FakeConfigManager_Notify waits for its thread, so a test reads it
// after the callback has run.
FakeConfigManagerState state;
// The registration handle this library hands out.
int registration;

// The action travels inside the thread parameter itself, so no memory has to outlive the call. The
// callback gets no event data, only null and size 0.
DWORD WINAPI deliver(void* action)
{
    state.callback(&registration, state.context, static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(action)),
                   nullptr, 0);
    return 0;
}

} // namespace

extern "C" {

__declspec(dllexport) FakeConfigManagerState* WINAPI FakeConfigManager_State() { return &state; }

__declspec(dllexport) cm::ConfigRet WINAPI CM_Register_Notification(cm::NotifyFilter* filter, void* context,
                                                                     cm::Callback callback,
                                                                     cm::Notification* notification)
{
    ++state.registerCalls;
    // Copied, as the caller's filter need not outlive the call. The count and filter are recorded
    // for refused registrations too.
    state.filter = *filter;
    if (state.registerResult != cm::success)
        return state.registerResult;
    state.context = context;
    state.callback = callback;
    *notification = &registration;
    return cm::success;
}

__declspec(dllexport) cm::ConfigRet WINAPI CM_Unregister_Notification(cm::Notification notification)
{
    ++state.unregisterCalls;
    state.unregisteredTheOneItGave = notification == &registration;
    // From here on FakeConfigManager_Notify returns FALSE instead of calling into a stream that
    // may be gone.
    state.callback = nullptr;
    return cm::success;
}

__declspec(dllexport) BOOL WINAPI FakeConfigManager_Notify(std::int32_t action)
{
    if (!state.callback)
        return FALSE;
    HANDLE thread = CreateThread(nullptr, 0, deliver, reinterpret_cast<void*>(static_cast<INT_PTR>(action)), 0, nullptr);
    if (!thread)
        return FALSE;
    // The wait is limited to five seconds so that a stuck callback fails the test rather than
    // hanging it.
    const bool ran = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ran;
}

} // extern "C"
