// The append file and the terminal's width on a POSIX system.
#include "platform/AppendFile.h"
#include "platform/TerminalWidth.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string reason(int error) { return std::strerror(error); }

// For its life, a write on this thread raises neither SIGPIPE nor SIGXFSZ: both are blocked, and
// one the write made pending is taken off before the mask comes back. The write then fails with
// EPIPE or EFBIG, which tells the reason.
class QuietWrites {
public:
    QuietWrites()
    {
        sigemptyset(&quiet_);
        sigaddset(&quiet_, SIGPIPE);
        sigaddset(&quiet_, SIGXFSZ);
        sigpending(&pendingBefore_);
        pthread_sigmask(SIG_BLOCK, &quiet_, &previous_);
    }

    ~QuietWrites()
    {
        sigset_t pending;
        sigpending(&pending);
        for (int signal : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&pending, signal) == 1 && sigismember(&pendingBefore_, signal) != 1 &&
                sigismember(&previous_, signal) != 1) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, signal);
                const timespec now{0, 0};
                while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

    QuietWrites(const QuietWrites&) = delete;
    QuietWrites& operator=(const QuietWrites&) = delete;

private:
    sigset_t quiet_;
    sigset_t previous_;
    sigset_t pendingBefore_;
};

// Whether the regular file behind `fd` ends in something other than a newline. Read through a
// descriptor of its own, since the appending one may not read; a file that cannot be read is
// taken as ending well.
bool endsMidLine(const std::string& path, const struct stat& status)
{
    if (!S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reader < 0)
        return false;
    struct stat same {};
    char last = '\n';
    if (fstat(reader, &same) == 0 && same.st_dev == status.st_dev && same.st_ino == status.st_ino)
        if (pread(reader, &last, 1, status.st_size - 1) != 1)
            last = '\n';
    ::close(reader);
    return last != '\n';
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, std::string& error, Durability durability,
                                             bool emptyFirst)
{
    // Without waiting: a FIFO nobody reads would hold the open for ever.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (emptyFirst ? O_TRUNC : 0),
                          0666);
    if (fd < 0) {
        const int failure = errno;
        struct stat status {};
        if (failure == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
            error = "it is a FIFO that no process reads";
        else
            error = reason(failure);
        return nullptr;
    }
    std::unique_ptr<AppendFile> file(new AppendFile);
    file->fd_ = fd;
    struct stat status {};
    // Blocking from now on, so that each record goes in whole even into a full pipe.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = reason(errno);
        return nullptr;
    }
    file->endedMidLine_ = endsMidLine(path, status);
    // A pipe or a terminal has no disk to flush to.
    file->flushToDisk_ = durability == Durability::OnDisk && S_ISREG(status.st_mode);
    file->lengthAtOpen_ = S_ISREG(status.st_mode) ? static_cast<unsigned long long>(status.st_size) : 0;
    return file;
}

AppendFile::~AppendFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string AppendFile::append(std::string_view record)
{
    const QuietWrites quiet;
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t wrote = ::write(fd_, record.data() + done, record.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return reason(errno);
        }
        if (wrote == 0)
            return reason(EIO);
        // A short write is followed by one for the rest, which fails with the reason.
        done += static_cast<std::size_t>(wrote);
    }
    if (flushToDisk_ && ::fsync(fd_) != 0)
        return reason(errno);
    return {};
}

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int terminalRows()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

} // namespace platform
