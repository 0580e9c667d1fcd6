#pragma once

#include "platform/AppendFile.h"

#include <memory>
#include <string>

namespace cli {

// The --log file of install --all and watch: the events as JSON lines, appended one record per
// write, so neither a full disk nor a crash leaves half a record glued to the next run's first.
// A log that ended mid-line gets a newline before its first new record. A log renamed away
// (rotated) is opened anew at its path before the next record. A failed write is told
// once, and nothing more is written: the probes matter more than the log, so the run goes on.
class EventLog {
public:
    // The log, or null with `error` set to what to tell the user.
    static std::unique_ptr<EventLog> open(const std::string& path, std::string& error);

    // Appends `line` and a newline; the text to tell the user when this write is the first to fail.
    std::string record(const std::string& line);

    bool failed() const { return failed_; }

private:
    EventLog(std::string path, std::unique_ptr<platform::AppendFile> file);

    std::string path_;
    std::unique_ptr<platform::AppendFile> file_;
    bool newlineFirst_;
    bool failed_ = false;
};

} // namespace cli
