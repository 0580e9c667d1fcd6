#include "cli/EventLog.h"

#include "cli/DeviceText.h"

namespace cli {

std::unique_ptr<EventLog> EventLog::open(const std::string& path, std::string& error)
{
    std::string reason;
    std::unique_ptr<platform::AppendFile> file = platform::AppendFile::open(path, reason);
    if (!file) {
        error = "cannot open the log file " + shownText(path) + ": " + reason;
        return nullptr;
    }
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<EventLog>(new EventLog(path, std::move(file)));
}

// newlineFirst_ reads file_, so file_ must stay declared before it.
EventLog::EventLog(std::string path, std::unique_ptr<platform::AppendFile> file)
    : path_(std::move(path)), file_(std::move(file)), newlineFirst_(file_->endedMidLine())
{
}

std::string EventLog::record(const std::string& line)
{
    if (failed_)
        return {};
    std::string reason;
    const platform::AppendFile::Followed followed = file_->followPath(reason);
    if (followed == platform::AppendFile::Followed::Reopened)
        newlineFirst_ = file_->endedMidLine();
    if (followed == platform::AppendFile::Followed::Failed) {
        failed_ = true;
        return "quorvex-update-cli: cannot open the log file " + shownText(path_) + " again: " + reason +
               "; the installations go on, nothing more is logged";
    }
    std::string text = (newlineFirst_ ? "\n" : "") + line + '\n';
    if (reason = file_->append(text); !reason.empty()) {
        failed_ = true;
        return "quorvex-update-cli: cannot write the log file " + shownText(path_) + ": " + reason +
               "; the installations go on, nothing more is logged";
    }
    newlineFirst_ = false;
    return {};
}

} // namespace cli
