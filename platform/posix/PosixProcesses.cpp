// Programs started with posix_spawn, each as the leader of a process group of its own so that a
// kill reaches whatever it started too.
#include "platform/Processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
    ~PosixChildProcess() override
    {
        if (end_)
            return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    PosixChildProcess(const PosixChildProcess&) = delete;
    PosixChildProcess& operator=(const PosixChildProcess&) = delete;

    std::optional<ProcessEnd> wait(std::uint32_t timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!end_) {
            int status = 0;
            const pid_t reaped = waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) {
                end_ = WIFEXITED(status) ? ProcessEnd{ProcessEnd::Kind::Exited, WEXITSTATUS(status)}
                                         : ProcessEnd{ProcessEnd::Kind::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
                break;
            }
            if (reaped < 0 && errno != EINTR) {
                // Reaped elsewhere (a handler of the program's): nothing more can be known.
                end_ = ProcessEnd{ProcessEnd::Kind::Signalled, 0};
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
        }
        return end_;
    }

    void kill() override
    {
        if (!end_)
            ::kill(-pid_, SIGKILL);
    }

private:
    pid_t pid_;
    std::optional<ProcessEnd> end_;
};

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    SpawnSetup()
    {
        attributesMade = posix_spawnattr_init(&attributes) == 0;
        actionsMade = posix_spawn_file_actions_init(&actions) == 0;
    }
    ~SpawnSetup()
    {
        if (attributesMade)
            posix_spawnattr_destroy(&attributes);
        if (actionsMade)
            posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool attributesMade = false;
    bool actionsMade = false;
};

class PosixProcesses final : public Processes {
protected:
    std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                               const std::vector<std::pair<std::string, std::string>>& environment,
                                               std::string& error) override
    {
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        for (char** inherited = environ; inherited && *inherited; ++inherited) {
            const std::string variable = *inherited;
            const std::string name = variable.substr(0, variable.find('='));
            if (std::none_of(environment.begin(), environment.end(), [&](const auto& given) { return given.first == name; }))
                variables.push_back(variable);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        SpawnSetup setup;
        if (!setup.attributesMade || !setup.actionsMade ||
            posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF) != 0 ||
            posix_spawnattr_setpgroup(&setup.attributes, 0) != 0 ||
            posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0) != 0) {
            error = "cannot prepare the start";
            return nullptr;
        }
        // The program starts with no signal blocked and every one at its default, whatever this
        // process catches or ignores (an ignored SIGPIPE would otherwise be inherited).
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, &all);

        pid_t pid = 0;
        const int failure = posix_spawnp(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(), envp.data());
        if (failure != 0) {
            error = std::strerror(failure);
            return nullptr;
        }
        return std::make_unique<PosixChildProcess>(pid);
    }
};

} // namespace

Processes& systemProcesses()
{
    static PosixProcesses processes;
    return processes;
}

} // namespace platform
