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
#include <optional>
#include <string>
#include <vector>
#include <set>
#include <pthread.h>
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

// The process `pid` as the system lists it; none where it is gone or there is no /proc.
std::optional<Listed> listedProcess(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    // The name in parentheses may hold anything; the fields go on after the last ')': the
    // state, the parent (4th field), ..., the start time (22nd).
    const char* at = std::strrchr(text, ')');
    if (!at)
        return std::nullopt;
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
    if (field != 22)
        return std::nullopt;
    return one;
}

std::optional<Listed> listedProcess(pid_t pid)
{
    return listedProcess(std::to_string(pid).c_str());
}

// The numbers in `path`, a directory (a process's threads) or a file (a thread's children).
std::vector<pid_t> numbersIn(const std::string& path, bool directory)
{
    std::vector<pid_t> numbers;
    const auto add = [&](const char* text) {
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (number > 0 && *end == '\0')
            numbers.push_back(static_cast<pid_t>(number));
    };
    if (directory) {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(path.c_str()), closedir);
        while (listing)
            if (const dirent* entry = readdir(listing.get()))
                add(entry->d_name);
            else
                break;
        return numbers;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return numbers;
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        add(text.substr(at, space - at).c_str());
        at = space + 1;
    }
    return numbers;
}

// Whether the system lists each thread's children, which spares reading every process.
bool childrenListed()
{
    static const bool listed =
        ::access(("/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::getpid()) + "/children").c_str(), R_OK) == 0;
    return listed;
}

// The children of `pid`, from those of each of its threads.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const pid_t thread : numbersIn(tasks, true))
        for (const pid_t child : numbersIn(tasks + "/" + std::to_string(thread) + "/children", false))
            children.push_back(child);
    return children;
}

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
        if (const std::optional<Listed> one = listedProcess(entry->d_name))
            listed[static_cast<pid_t>(pid)] = *one;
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
        if (!childrenListed())
            return followAll();
        std::erase_if(started_, [](const auto& known) {
            const std::optional<Listed> one = listedProcess(known.first);
            return !one || one->start != known.second;
        });
        std::vector<pid_t> below;
        if (!end_)
            below.push_back(pid_);
        for (const auto& [pid, start] : started_)
            below.push_back(pid);
        std::set<pid_t> tree(below.begin(), below.end());
        while (!below.empty()) {
            const pid_t parent = below.back();
            below.pop_back();
            for (const pid_t child : childrenOf(parent))
                if (!tree.count(child))
                    if (const std::optional<Listed> one = listedProcess(child)) {
                        tree.insert(child);
                        started_[child] = one->start;
                        below.push_back(child);
                    }
        }
    }

    // As follow, from every process the system lists.
    void followAll()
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
// of that name on PATH. Found before the start, since the child may only make async-signal-safe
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
        int startError = 0;
        const pid_t pid = startChild(path.c_str(), argv.data(), envp.data(), none.get(), writeEnd.get(), startError);
        if (pid < 0) {
            error = std::strerror(startError);
            return nullptr;
        }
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
    // vfork, since copying the address space of a large (sanitized) process costs far more than
    // the program's start. The child shares our memory until its exec: every signal stays
    // blocked here meanwhile, so that none of our handlers runs in it before it has put them
    // back to their defaults.
    static pid_t startChild(const char* path, char* const* argv, char* const* envp, int none, int told, int& startError)
    {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t pid = ::vfork();
        if (pid == 0)
            becomeProgram(path, argv, envp, none, told);
        startError = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return pid;
    }

    // In the child, sharing our memory: only async-signal-safe calls, nothing written but errno. The program starts in a group of its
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
