// The console control handler, and for the end of the session a hidden top-level window on a
// thread of its own: a console program that has loaded user32 is sent no logoff or shutdown
// event, only the messages every top-level window gets.
#include "platform/ConsoleEvents.h"
#include "platform/win32/WideText.h"

#include <atomic>
#include <string>
#include <thread>

namespace platform {

struct ConsoleEvents::State {
    Handler onEvent = nullptr;
    std::wstring reason;
    std::uint32_t holdMs = 0;
    HANDLE released = nullptr; // manual reset, set when the owner goes
    HANDLE windowReady = nullptr;
    std::atomic<HWND> window{nullptr};
    bool installing = false; // the window's thread only
    bool reasonShown = false;
    std::thread thread;
};

namespace {

constexpr UINT setInstallingMessage = WM_APP + 1;
const wchar_t* const windowClass = L"QuorvexUpdateCliSession";

// One at a time, so the one state is kept for the process's life: a handler the system still runs
// when the owner goes never reads freed memory.
ConsoleEvents::State& theState()
{
    static ConsoleEvents::State state;
    return state;
}

std::atomic<bool> active{false};

void holdUntilReleased(ConsoleEvents::State& state) { WaitForSingleObject(state.released, state.holdMs); }

BOOL WINAPI onControl(DWORD event) { return ConsoleEvents::deliver(event) ? TRUE : FALSE; }

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ConsoleEvents::State& state = theState();
    if (active.load()) {
        switch (message) {
        case WM_QUERYENDSESSION:
            return state.installing ? FALSE : TRUE;
        case WM_ENDSESSION:
            if (wParam) {
                state.onEvent(ConsoleEvents::Kind::SessionEnd);
                holdUntilReleased(state);
            }
            return 0;
        case setInstallingMessage:
            state.installing = wParam != 0;
            if (state.installing && !state.reasonShown) {
                state.reasonShown = ShutdownBlockReasonCreate(window, state.reason.c_str()) != FALSE;
            } else if (!state.installing && state.reasonShown) {
                ShutdownBlockReasonDestroy(window);
                state.reasonShown = false;
            }
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void runWindow(ConsoleEvents::State& state)
{
    WNDCLASSW windowKind{};
    windowKind.lpfnWndProc = windowProcedure;
    windowKind.hInstance = GetModuleHandleW(nullptr);
    windowKind.lpszClassName = windowClass;
    RegisterClassW(&windowKind); // an earlier object of this process may have registered it
    HWND window = CreateWindowExW(0, windowClass, L"quorvex-update-cli", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  windowKind.hInstance, nullptr);
    state.window = window;
    SetEvent(state.windowReady);
    if (!window)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    if (state.reasonShown)
        ShutdownBlockReasonDestroy(window);
    state.reasonShown = false;
    state.installing = false;
    DestroyWindow(window);
    state.window = nullptr;
}

} // namespace

ConsoleEvents::ConsoleEvents(Handler onEvent, const char* reason, std::uint32_t holdMs) : state_(&theState())
{
    State& state = *state_;
    state.onEvent = onEvent;
    state.reason = win32::wideText(reason);
    state.holdMs = holdMs;
    if (!state.released)
        state.released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state.windowReady)
        state.windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(state.released);
    ResetEvent(state.windowReady);
    active = true;
    SetConsoleCtrlHandler(onControl, TRUE);
    state.thread = std::thread(runWindow, std::ref(state));
    // Bounded: a system that makes no window leaves the console events handled all the same.
    WaitForSingleObject(state.windowReady, 5000);
}

ConsoleEvents::~ConsoleEvents()
{
    State& state = *state_;
    SetEvent(state.released);
    SetConsoleCtrlHandler(onControl, FALSE);
    if (HWND window = state.window.load())
        PostMessageW(window, WM_QUIT, 0, 0);
    if (state.thread.joinable())
        state.thread.join();
    active = false;
}

void ConsoleEvents::setInstalling(bool installing)
{
    // Sent, so that a question about the end of the session asked after this has its answer;
    // bounded, since the window's thread may be holding the end of the session.
    if (HWND window = state_->window.load())
        SendMessageTimeoutW(window, setInstallingMessage, installing ? 1 : 0, 0, SMTO_NORMAL, 1000, nullptr);
}

bool ConsoleEvents::deliver(unsigned long controlEvent)
{
    if (!active.load())
        return false;
    State& state = theState();
    switch (controlEvent) {
    case CTRL_BREAK_EVENT:
        state.onEvent(Kind::Break);
        return true;
    case CTRL_CLOSE_EVENT:
        // The process ends once this returns: first the owner's work, as far as the system waits.
        state.onEvent(Kind::Close);
        holdUntilReleased(state);
        return true;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        state.onEvent(Kind::SessionEnd);
        holdUntilReleased(state);
        return true;
    default:
        // Ctrl+C is the C runtime's: it raises SIGINT.
        return false;
    }
}

} // namespace platform
