#include "cli/ProgressDisplay.h"

#include "cli/TerminalText.h"
#include "platform/Platform.h"

#include <algorithm>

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

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, std::function<int()> columns)
    : out_(out), terminal_(terminal), columns_(std::move(columns))
{
}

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
    if (terminal_ && drawnColumns_ != 0)
        out_ << '\n';
    drawnColumns_ = 0;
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
    // One column short of the width: a line that fills it leaves some terminals waiting to wrap.
    const int width = columns_ ? columns_() : 0;
    const std::string text = barLine(step, width > 1 ? width - 1 : 0);
    const std::size_t linesBefore = linesTaken(drawnColumns_, width);
    if (linesBefore > 1)
        out_ << "\x1b[" << linesBefore - 1 << "F" << text << "\x1b[J";
    else
        out_ << '\r' << text << "\x1b[K";
    drawnColumns_ = std::max<std::size_t>(columnsOf(text), 1);
    out_.flush();
}

std::string ProgressDisplay::barLine(int step, int room) const
{
    // The rate from the phase's start; none before any time has passed.
    const double seconds = static_cast<double>(platform::clock().tickCount() - phaseStartTick_) / 1000.0;
    std::string rate = "--";
    std::string left = "--";
    if (seconds > 0 && step > 0) {
        const double bytesPerSecond = step / seconds;
        rate = rateText(bytesPerSecond);
        left = timeText((total_ - step) / bytesPerSecond);
    }
    const std::string shortPhase = phase_.substr(0, phase_.find(','));
    const std::string count = std::to_string(step) + '/' + std::to_string(total_);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%d%%",
                  total_ > 0 ? static_cast<int>(std::clamp(static_cast<long long>(step) * 100 / total_, 0LL, 100LL)) : 100);
    const std::string candidates[] = {
        phase_ + "  " + bar(step, barWidth) + ' ' + count + ' ' + units_ + "  " + rate + "  " + left + " left",
        phase_ + "  " + bar(step, 10) + ' ' + count + ' ' + units_ + "  " + rate + "  " + left + " left",
        phase_ + "  " + bar(step, 10) + ' ' + count + ' ' + units_ + "  " + left + " left",
        phase_ + "  " + bar(step, 10) + ' ' + count + "  " + left + " left",
        shortPhase + "  " + bar(step, 10) + ' ' + count + "  " + left + " left",
        shortPhase + "  " + count + "  " + left + " left",
        shortPhase + "  " + percent + "  " + left + " left",
        shortPhase + ' ' + percent,
    };
    for (const std::string& candidate : candidates)
        if (room <= 0 || columnsOf(candidate) <= static_cast<std::size_t>(room))
            return candidate;
    return cutToColumns(candidates[std::size(candidates) - 1], static_cast<std::size_t>(room));
}

std::string ProgressDisplay::bar(int step, int width) const
{
    long long filled = total_ > 0 ? static_cast<long long>(step) * width / total_ : width;
    // A report past the total (or before 0) must not make a bar of negative length.
    filled = std::clamp(filled, 0LL, static_cast<long long>(width));
    std::string text;
    text.reserve(static_cast<std::size_t>(width) + 2);
    text.push_back('[');
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(width - filled), '.');
    text.push_back(']');
    return text;
}

} // namespace cli
