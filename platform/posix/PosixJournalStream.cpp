// The journal's stream on a POSIX system: the stream systemd names in JOURNAL_STREAM.
#include "platform/JournalStream.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool isStream(int fd, unsigned long long device, unsigned long long inode)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

} // namespace

JournalStreams journalStreams()
{
    const char* named = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    if (!named || std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return {};
    return {isStream(STDOUT_FILENO, device, inode), isStream(STDERR_FILENO, device, inode)};
}

} // namespace platform
