// Programs started each as the leader of a process group of its own, so that a kill reaches
// whatever it started too. On Linux a program may leave its group (setsid, a daemon's double
// fork): the program is made a subreaper, so that what it starts stays below it while it runs,
// this process is one too, so that what outlives the program comes back here, and the tree is
// followed through /proc, so that a kill reaches every process of it.
#include "platform/Processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace platform {
namespace {

// One process as the system lists it: its parent and when it started (clock ticks since boot),
// which tells it from a later process given the same number.
struct Listed {
    pid_t parent = 0;
    unsigned long long start = 0;
};

// Every process the system lists now; none where there is no /proc.
std::map<pid_t, Listed> listedProcesses()
{
    std::map<pid_t, Listed> listed;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return listed;
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[1024];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        text[got] = '\0';
        // The name in parentheses may hold anything; the fields go on after the last ')': the
        // state, the parent (4th field), ..., the start time (22nd).
        const char* at = std::strrchr(text, ')');
        if (!at)
            continue;
        Listed one;
        int field = 2;
        for (const char* next = at + 1; *next && field < 22;) {
            while (*next == ' ')
                ++next;
            ++field;
            if (field == 4)
                one.parent = static_cast<pid_t>(std::strtol(next, nullptr, 10));
            if (field == 22)
                one.start = std::strtoull(next, nullptr, 10);
            while (*next && *next != ' ')
                ++next;
        }
        if (field == 22)
            listed[static_cast<pid_t>(pid)] = one;
    }
    return listed;
}

class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
    ~PosixChildProcess() override
    {
        kill();
        int status = 0;
        if (!end_)
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
    }
    PosixChildProcess(const PosixChildProcess&) = delete;
    PosixChildProcess& operator=(const PosixChildProcess&) = delete;

    std::optional<ProcessEnd> wait(std::uint32_t timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!end_) {
            follow();
            reapStarted();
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
        reapStarted();
        return end_;
    }

    void kill() override
    {
        // Stopped first, round after round, so that nothing forks past the kill.
        std::size_t known = static_cast<std::size_t>(-1);
        for (int round = 0; round < 50 && started_.size() != known; ++round) {
            known = started_.size();
            follow();
            if (!end_)
                ::kill(-pid_, SIGSTOP);
            for (const auto& [pid, start] : started_)
                ::kill(pid, SIGSTOP);
        }
        if (!end_)
            ::kill(-pid_, SIGKILL);
        for (const auto& [pid, start] : started_)
            ::kill(pid, SIGKILL);
        // Those killed whose parent went with them come here to be reaped; the bound only keeps a
        // wedged system from holding us.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (reapStarted(); !started_.empty() && std::chrono::steady_clock::now() < deadline; reapStarted())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    // Adds to started_ every process below the program and below those already known, and takes
    // out the known ones that are gone.
    void follow()
    {
        const std::map<pid_t, Listed> listed = listedProcesses();
        std::erase_if(started_, [&](const auto& known) {
            auto found = listed.find(known.first);
            return found == listed.end() || found->second.start != known.second;
        });
        std::set<pid_t> tree;
        if (!end_)
            tree.insert(pid_);
        for (const auto& [pid, start] : started_)
            tree.insert(pid);
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, one] : listed)
                if (tree.count(one.parent) && tree.insert(pid).second) {
                    started_[pid] = one.start;
                    grew = true;
                }
        }
    }

    // Reaps the started processes that ended as children of this one, and forgets those gone.
    void reapStarted()
    {
        std::erase_if(started_, [](const auto& known) {
            int status = 0;
            const pid_t reaped = waitpid(known.first, &status, WNOHANG);
            return reaped == known.first || (reaped < 0 && errno == ECHILD && ::kill(known.first, 0) != 0);
        });
    }

    pid_t pid_;
    std::optional<ProcessEnd> end_;
    std::map<pid_t, unsigned long long> started_; // below the program, by number: start time
};

// `program` as execve wants it: as it is when it names a directory, else the first executable
// of that name on PATH. Found before the fork, since the child may only make async-signal-safe
// calls.
std::string programPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::string directory = end == start ? "." : directories.substr(start, end - start);
        const std::string candidate = directory + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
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
        const std::string path = programPath(arguments.front());
        if (path.empty()) {
            error = std::strerror(ENOENT);
            return nullptr;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

#ifdef __linux__
        // What a program leaves behind when it ends comes here rather than to init, where it
        // could not be told from anything else.
        static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        (void)reaper;
#endif
        // The child says through this pipe why its exec failed; a close on exec says it did not.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        Descriptor readEnd(ends[0]);
        Descriptor writeEnd(ends[1]);
        Descriptor none(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (none.get() < 0) {
            error = "cannot prepare the start";
            return nullptr;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        if (pid == 0)
            becomeProgram(path.c_str(), argv.data(), envp.data(), none.get(), writeEnd.get());
        ::setpgid(pid, pid); // as the child does, whichever comes first
        writeEnd.reset();
        int failure = 0;
        ssize_t got;
        while ((got = ::read(readEnd.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof failure)) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            error = std::strerror(failure);
            return nullptr;
        }
        return std::make_unique<PosixChildProcess>(pid);
    }

private:
    // In the forked child: only async-signal-safe calls. The program starts in a group of its
    // own, as a subreaper, reading nothing, with no signal blocked and every one at its default
    // (an ignored SIGPIPE would otherwise be inherited).
    [[noreturn]] static void becomeProgram(const char* path, char* const* argv, char* const* envp, int none, int told)
    {
        ::setpgid(0, 0);
#ifdef __linux__
        prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
        struct sigaction initial {};
        initial.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            sigaction(signal, &initial, nullptr);
        sigset_t nothing;
        sigemptyset(&nothing);
        sigprocmask(SIG_SETMASK, &nothing, nullptr);
        if (::dup2(none, 0) >= 0)
            ::execve(path, argv, envp);
        const int failure = errno;
        (void)!::write(told, &failure, sizeof failure);
        ::_exit(127);
    }
};

} // namespace

Processes& systemProcesses()
{
    static PosixProcesses processes;
    return processes;
}

} // namespace platform
