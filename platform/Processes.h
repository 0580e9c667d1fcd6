#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How a started program ended.
struct ProcessEnd {
    enum class Kind {
        Exited,   // `code` is its exit status
        Signalled // ended by a signal (POSIX) or killed: `code` is the signal's number, or 0
    };
    Kind kind = Kind::Exited;
    int code = 0;
};

// A program started by Processes::start, with every process it starts in turn (its process group
// on POSIX, and on Linux what left that group too; its job object on Windows). Destroying it kills
// what is left of them and reaps them, so no program outlives its owner unseen.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Waits at most `timeoutMs` for the program to end; none while it still runs. Once it
    // returned an end it keeps returning it.
    virtual std::optional<ProcessEnd> wait(std::uint32_t timeoutMs) = 0;
    // Ends the program and everything it started, at once; wait() then gives the end.
    virtual void kill() = 0;
};

// Starting programs directly: the program and its arguments go to the system as they are, never
// through a shell, so no text in them is ever read as a command.
class Processes {
public:
    virtual ~Processes() = default;
    // Starts `arguments[0]` (looked up on PATH when it holds no directory separator) with
    // `arguments` as its argument vector and this process's environment plus `environment`
    // (names given replace inherited ones). Its standard input reads nothing; its output goes to
    // this process's. Null with `error` filled when it cannot be started ("no program given"
    // when `arguments` names none).
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        const std::vector<std::pair<std::string, std::string>>& environment,
                                        std::string& error)
    {
        if (arguments.empty() || arguments.front().empty()) {
            error = "no program given";
            return nullptr;
        }
        return startProgram(arguments, environment, error);
    }

protected:
    // start() once `arguments[0]` names a program.
    virtual std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                                       const std::vector<std::pair<std::string, std::string>>& environment,
                                                       std::string& error) = 0;
};

// Why this system would hand `program` to a shell that reads its arguments as commands; empty
// for a program it starts directly. On Windows a batch file (.bat, .cmd) runs through cmd.exe,
// which reads & | < > ^ and %NAME% in every argument; Processes::start refuses such a program
// with this text.
std::string programRefusal(const std::string& program);

// The running system's way of starting programs (POSIX or Windows), whichever backend is native.
Processes& systemProcesses();

} // namespace platform
