#include "cli/Interrupts.h"

#include <atomic>
#include <csignal>

namespace cli {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> caught{0};
std::atomic<int> keyboard{0};
std::atomic<int> systemEnding{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signal)
{
#ifdef _WIN32
    // The Windows runtime puts the default handling back before it calls a handler.
    std::signal(signal, onInterrupt);
#endif
    if (signal == SIGINT)
        keyboard.fetch_add(1, std::memory_order_relaxed);
    caught.fetch_add(1, std::memory_order_relaxed);
}

void onConsoleEvent(platform::ConsoleEvents::Kind kind)
{
    if (kind != platform::ConsoleEvents::Kind::Break)
        systemEnding.fetch_add(1, std::memory_order_relaxed);
    caught.fetch_add(1, std::memory_order_relaxed);
}

// The text the system shows beside the program while it refuses the end of the session.
constexpr const char* holdReason = "Installing probe firmware";

} // namespace

InterruptCatcher::InterruptCatcher() : consoleEvents_(onConsoleEvent, holdReason)
{
    caught = 0;
    keyboard = 0;
    systemEnding = 0;
    previousInterrupt_ = std::signal(SIGINT, onInterrupt);
    previousTerminate_ = std::signal(SIGTERM, onInterrupt);
#ifdef SIGHUP
    previousHangUp_ = std::signal(SIGHUP, onInterrupt);
    // Started under nohup: a hang-up stays ignored, so a watch goes on watching.
    if (previousHangUp_ == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
#endif
#ifdef SIGPIPE
    previousBrokenPipe_ = std::signal(SIGPIPE, SIG_IGN);
#endif
}

InterruptCatcher::~InterruptCatcher()
{
    std::signal(SIGINT, previousInterrupt_ == SIG_ERR ? SIG_DFL : previousInterrupt_);
    std::signal(SIGTERM, previousTerminate_ == SIG_ERR ? SIG_DFL : previousTerminate_);
#ifdef SIGHUP
    std::signal(SIGHUP, previousHangUp_ == SIG_ERR ? SIG_DFL : previousHangUp_);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, previousBrokenPipe_ == SIG_ERR ? SIG_DFL : previousBrokenPipe_);
#endif
}

int InterruptCatcher::count() const { return caught.load(std::memory_order_relaxed); }

int InterruptCatcher::keyboardCount() const { return keyboard.load(std::memory_order_relaxed); }

int InterruptCatcher::systemEndingCount() const { return systemEnding.load(std::memory_order_relaxed); }

} // namespace cli
