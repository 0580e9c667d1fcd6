#pragma once

#include <csignal>

namespace cli {

// For its life, Ctrl+C (SIGINT), SIGTERM, Ctrl+\\ (SIGQUIT, where there is one) and the hang-up
// of a closed terminal (SIGHUP, where there is one) no longer end the program: they are counted, and the command asks count() when it is
// ready to act on them. A command that writes firmware uses it, because a probe cut off mid-write
// is left without firmware. Nor does a reader of the output that goes away (SIGPIPE, where there
// is one): the output is lost, the installation goes on. The previous handling comes back when it
// goes. One at a time.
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
};

} // namespace cli
