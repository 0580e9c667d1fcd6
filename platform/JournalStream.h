#pragma once

namespace platform {

// Which of the standard streams go to the system's journal (systemd's, which names the stream it
// gave a service in JOURNAL_STREAM as device:inode). A stream that went elsewhere since, such as
// a program's output redirected to a file, is not the journal. None where there is no journal.
struct JournalStreams {
    bool out = false;
    bool err = false;
};
JournalStreams journalStreams();

} // namespace platform
