#include "cli/Interrupts.h"

#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace cli {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> caught{0};
std::atomic<int> endRequested{0};
std::atomic<int> systemEnding{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signal)
{
#ifdef _WIN32
    // The Windows runtime puts the default handling back before it calls a handler.
    std::signal(signal, onInterrupt);
#endif
#ifdef SIGHUP
    if (signal != SIGHUP)
#endif
        endRequested.fetch_add(1, std::memory_order_relaxed);
    caught.fetch_add(1, std::memory_order_relaxed);
}

// Each one asks the program to end; a closed console or the end of the session ends it within
// seconds besides, so a connect that has not got through is given up for them too.
void onConsoleEvent(platform::ConsoleEvents::Kind kind)
{
    if (kind != platform::ConsoleEvents::Kind::Break)
        systemEnding.fetch_add(1, std::memory_order_relaxed);
    endRequested.fetch_add(1, std::memory_order_relaxed);
    caught.fetch_add(1, std::memory_order_relaxed);
}

// The text the system shows beside the program while it refuses the end of the session.
constexpr const char* holdReason = "Installing probe firmware";

} // namespace

InterruptCatcher::InterruptCatcher(Reads reads) : consoleEvents_(onConsoleEvent, holdReason)
{
    caught = 0;
    endRequested = 0;
    systemEnding = 0;
    previousInterrupt_ = std::signal(SIGINT, onInterrupt);
    previousTerminate_ = std::signal(SIGTERM, onInterrupt);
#ifdef SIGQUIT
    // Its default ends the program with a core dump: mid-write, as fatal to the probe as SIGTERM.
    previousQuit_ = std::signal(SIGQUIT, onInterrupt);
#endif
#ifdef SIGHUP
    previousHangUp_ = std::signal(SIGHUP, onInterrupt);
    // Started under nohup: a hang-up stays ignored, so a watch goes on watching.
    if (previousHangUp_ == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
#endif
#ifdef SIGPIPE
    previousBrokenPipe_ = std::signal(SIGPIPE, SIG_IGN);
#endif
#ifndef _WIN32
    // std::signal restarts a read a signal came in; without SA_RESTART the read fails with EINTR.
    // (A console read on Windows ends at Ctrl+C by itself.)
    if (reads == Reads::Fail) {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
            struct sigaction now {};
            if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == onInterrupt)
                sigaction(signal, &action, nullptr);
        }
    }
#else
    (void)reads;
#endif
}

InterruptCatcher::~InterruptCatcher()
{
    std::signal(SIGINT, previousInterrupt_ == SIG_ERR ? SIG_DFL : previousInterrupt_);
    std::signal(SIGTERM, previousTerminate_ == SIG_ERR ? SIG_DFL : previousTerminate_);
#ifdef SIGQUIT
    std::signal(SIGQUIT, previousQuit_ == SIG_ERR ? SIG_DFL : previousQuit_);
#endif
#ifdef SIGHUP
    std::signal(SIGHUP, previousHangUp_ == SIG_ERR ? SIG_DFL : previousHangUp_);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, previousBrokenPipe_ == SIG_ERR ? SIG_DFL : previousBrokenPipe_);
#endif
}

int InterruptCatcher::count() const { return caught.load(std::memory_order_relaxed); }

int InterruptCatcher::endRequests() const { return endRequested.load(std::memory_order_relaxed); }

int InterruptCatcher::systemEndingCount() const { return systemEnding.load(std::memory_order_relaxed); }

} // namespace cli
