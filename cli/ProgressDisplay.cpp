#include "cli/ProgressDisplay.h"

#include <algorithm>

#include "platform/Platform.h"

#include <cstdio>
#include <ostream>

namespace cli {
namespace {

constexpr int barWidth = 30;

std::string rateText(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.2f MB/s", bytesPerSecond / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
    return text;
}

std::string timeText(double seconds)
{
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressDisplay::report(int step, int steps, const char* taskdesc, const char* units)
{
    if (taskdesc) {
        closePhase(true);
        phase_ = taskdesc;
        units_ = units ? units : "bytes";
        open_ = true;
        tenthsShown_ = -1;
        phaseStartTick_ = platform::clock().tickCount();
    }
    if (!open_)
        return;
    if (steps != -1)
        total_ = steps;
    if (step >= total_ && !taskdesc) {
        reachedTotal_ = true;
        return;
    }
    show(step);
}

void ProgressDisplay::finish(bool succeeded) { closePhase(succeeded); }

void ProgressDisplay::closePhase(bool complete)
{
    if (!open_)
        return;
    if (reachedTotal_ && complete)
        show(total_);
    if (terminal_)
        out_ << '\n';
    out_.flush();
    open_ = false;
    reachedTotal_ = false;
}

void ProgressDisplay::show(int step)
{
    if (!terminal_) {
        const int tenths = total_ > 0 ? static_cast<int>(static_cast<long long>(step) * 10 / total_) : 10;
        if (tenths <= tenthsShown_)
            return;
        tenthsShown_ = tenths;
        out_ << phase_ << ": " << step << '/' << total_ << ' ' << units_ << '\n';
        return;
    }
    // The rate from the phase's start; none before any time has passed.
    const double seconds = static_cast<double>(platform::clock().tickCount() - phaseStartTick_) / 1000.0;
    std::string rate = "--";
    std::string left = "--";
    if (seconds > 0 && step > 0) {
        const double bytesPerSecond = step / seconds;
        rate = rateText(bytesPerSecond);
        left = timeText((total_ - step) / bytesPerSecond);
    }
    out_ << '\r' << phase_ << "  " << bar(step) << ' ' << step << '/' << total_ << ' ' << units_ << "  " << rate
         << "  " << left << " left\x1b[K";
    out_.flush();
}

std::string ProgressDisplay::bar(int step) const
{
    long long filled = total_ > 0 ? static_cast<long long>(step) * barWidth / total_ : barWidth;
    // A report past the total (or before 0) must not make a bar of negative length.
    filled = std::clamp(filled, 0LL, static_cast<long long>(barWidth));
    std::string text;
    text.reserve(static_cast<std::size_t>(barWidth) + 2);
    text.push_back('[');
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(barWidth - filled), '.');
    text.push_back(']');
    return text;
}

} // namespace cli
