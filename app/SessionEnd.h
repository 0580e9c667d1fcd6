#pragma once

#include <QObject>

#include <memory>

class QWidget;

// Requests from outside to end the program: on Linux SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in
// the terminal it was started from, that terminal closed, the user logging out). For the object's
// life they no longer end the process where they land; each one is only noted, and `requested()`
// is emitted from the event loop, so the program decides when to end. A signal that was ignored
// when the object was made (nohup) stays ignored. On Windows a program with windows and no
// console gets no such signals; the end of its session comes as a window message (ShutdownHold).
// One at a time.
class EndRequests final : public QObject {
    Q_OBJECT

public:
    explicit EndRequests(QObject* parent = nullptr);
    ~EndRequests() override;
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

signals:
    void requested();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Held while firmware is written: the system is asked not to shut down, restart, log the user
// out or sleep meanwhile. On Linux a logind inhibitor lock for shutdown and sleep; on Windows the
// window refuses the query at the end of the session and names the reason. Where the system has
// no such service (no system bus, no logind) nothing is held and nothing is reported: the
// installation matters more than the lock.
class ShutdownHold final {
public:
    explicit ShutdownHold(QWidget& window);
    ~ShutdownHold();
    ShutdownHold(const ShutdownHold&) = delete;
    ShutdownHold& operator=(const ShutdownHold&) = delete;

    // What the system is told: who holds it and why.
    static constexpr const char* holder = "Quorvex Update";
    static constexpr const char* reason = "Installing probe firmware";
    // The longest the window waits for the system's answer before it goes on without the lock.
    static constexpr int answerBoundMs = 1500;

private:
    struct State;
    std::unique_ptr<State> state_;
};
