#pragma once

#include "platform/ConsoleEvents.h"

#include <csignal>

namespace cli {

// For its life, Ctrl+C (SIGINT), SIGTERM, Ctrl+\\ (SIGQUIT, where there is one) and the hang-up
// of a closed terminal (SIGHUP, where there is one) no longer end the program: they are counted, and the command asks count() when it is
// ready to act on them. A command that writes firmware uses it, because a probe cut off mid-write
// is left without firmware. Nor does a reader of the output that goes away (SIGPIPE, where there
// is one): the output is lost, the installation goes on. The previous handling comes back when it
// goes. On Windows Ctrl+Break, the console window closed and the end of the session count as
// SIGTERM does; the system's end of the console or session waits for the catcher to go, as far as
// the system waits (about 5 s for a closed console), and while installing the end of the session
// is refused. One at a time.
class InterruptCatcher {
public:
    // Whether a read the program waits in (an answer at the terminal) goes on after a signal, or
    // fails, so that a question can be ended with Ctrl+C.
    enum class Reads { GoOn, Fail };
    explicit InterruptCatcher(Reads reads = Reads::GoOn);
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // The signals caught so far.
    int count() const;
    // Of those, the ones that ask the program to end (SIGINT, SIGTERM, SIGQUIT): someone wants it
    // stopped, where a closed terminal's hang-up only means nobody is watching.
    int endRequests() const;
    // Of those, the ones after which the system ends the program within seconds whatever it does
    // (its console closed, the session ending on Windows).
    int systemEndingCount() const;
    // Whether firmware is being written: the end of the session is refused meanwhile.
    void setInstalling(bool installing) { consoleEvents_.setInstalling(installing); }

private:
    using Handler = void (*)(int);
    Handler previousInterrupt_;
    Handler previousTerminate_;
#ifdef SIGQUIT
    Handler previousQuit_;
#endif
#ifdef SIGHUP
    Handler previousHangUp_;
#endif
#ifdef SIGPIPE
    Handler previousBrokenPipe_;
#endif
    platform::ConsoleEvents consoleEvents_;
};

} // namespace cli
