/*
 * Turns install events into progress output. An Entered event closes the phase before it and, if
 * the new one counts bytes, sets the total, start tick and text that later draws read; Advanced
 * events are dropped while no phase is open. On a terminal each draw keeps its width in columns,
 * from which the next one works out how many lines to go back over.
 */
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
    // Rounds to the nearest second: 89.6 becomes 90, shown as 1:30.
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

void ProgressDisplay::report(const InstallEvent& event)
{
    switch (event.kind) {
    case InstallEvent::Kind::Entered:
        // The phase before it is over, shown as its last piece left it.
        closePhase();
        if (!countsBytes(event.phase))
            return;
        phase_ = phaseText(event.phase).description;
        total_ = event.total;
        open_ = true;
        // Below zero, so that the show(0) that follows passes the test on tenths and prints the
        // phase's first plain line.
        tenthsShown_ = -1;
        phaseStartTick_ = platform::clock().tickCount();
        show(0);
        return;
    case InstallEvent::Kind::Advanced:
        if (open_)
            show(event.done);
        return;
    case InstallEvent::Kind::Failed:
        closePhase();
        return;
    }
}

void ProgressDisplay::finish() { closePhase(); }

void ProgressDisplay::closePhase()
{
    if (!open_)
        return;
    // A bar leaves the cursor on its own line and needs this line break; plain lines already end
    // with one.
    if (terminal_ && drawnColumns_ != 0)
        out_ << '\n';
    drawnColumns_ = 0;
    out_.flush();
    open_ = false;
}

void ProgressDisplay::show(std::uint32_t done)
{
    if (!terminal_) {
        // Widened to 64 bits, since ten times a large count overflows 32. With 250 of 1000 bytes
        // this is tenth 2; a jump from there to 700 prints a single line, for tenth 7. A total of
        // zero counts as complete.
        const int tenths = total_ > 0 ? static_cast<int>(static_cast<std::uint64_t>(done) * 10 / total_) : 10;
        if (tenths <= tenthsShown_)
            return;
        tenthsShown_ = tenths;
        out_ << phase_ << ": " << done << '/' << total_ << ' ' << progressUnit << '\n';
        return;
    }
    // One column short of the width: a line that fills it leaves some terminals waiting to wrap.
    const int width = columns_ ? columns_() : 0;
    const std::string text = barLine(done, width > 1 ? width - 1 : 0);
    // The old bar is measured against the present width. If it now takes 3 lines, the cursor goes
    // up 2, to the start of the first, and what lies after the new text is erased down to the
    // screen's end.
    const std::size_t linesBefore = linesTaken(drawnColumns_, width);
    if (linesBefore > 1)
        out_ << "\x1b[" << linesBefore - 1 << "F" << text << "\x1b[J";
    else
        out_ << '\r' << text << "\x1b[K";
    // At least 1, because closePhase takes 0 to mean that no bar is on show.
    drawnColumns_ = std::max<std::size_t>(columnsOf(text), 1);
    out_.flush();
}

std::string ProgressDisplay::barLine(std::uint32_t done, int room) const
{
    // The rate from the phase's start; none before any time has passed.
    const double seconds = static_cast<double>(platform::clock().tickCount() - phaseStartTick_) / 1000.0;
    std::string rate = "--";
    std::string left = "--";
    if (seconds > 0 && done > 0) {
        const double bytesPerSecond = done / seconds;
        rate = rateText(bytesPerSecond);
        // With 200 of 1000 bytes done in 2 seconds the rate is 100 bytes a second, so 8 seconds
        // are left, shown as 0:08.
        left = timeText((static_cast<double>(total_) - done) / bytesPerSecond);
    }
    const std::string units = progressUnit;
    const std::string shortPhase = phase_.substr(0, phase_.find(','));
    const std::string count = std::to_string(done) + '/' + std::to_string(total_);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%d%%",
                  total_ > 0 ? static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(done) * 100 / total_, 100))
                             : 100);
    // The order matters: the loop below returns the first candidate that fits, so each must come
    // before the shorter forms it is preferred to.
    const std::string candidates[] = {
        phase_ + "  " + bar(done, barWidth) + ' ' + count + ' ' + units + "  " + rate + "  " + left + " left",
        phase_ + "  " + bar(done, 10) + ' ' + count + ' ' + units + "  " + rate + "  " + left + " left",
        phase_ + "  " + bar(done, 10) + ' ' + count + ' ' + units + "  " + left + " left",
        phase_ + "  " + bar(done, 10) + ' ' + count + "  " + left + " left",
        shortPhase + "  " + bar(done, 10) + ' ' + count + "  " + left + " left",
        shortPhase + "  " + count + "  " + left + " left",
        shortPhase + "  " + percent + "  " + left + " left",
        shortPhase + ' ' + percent,
    };
    for (const std::string& candidate : candidates)
        if (room <= 0 || columnsOf(candidate) <= static_cast<std::size_t>(room))
            return candidate;
    // Reached only with a positive room, since a room of 0 accepts the first candidate.
    return cutToColumns(candidates[std::size(candidates) - 1], static_cast<std::size_t>(room));
}

std::string ProgressDisplay::bar(std::uint32_t done, int width) const
{
    // A report past the total must not make a bar longer than its width.
    const auto filled = static_cast<std::size_t>(
        total_ > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(done) * static_cast<std::uint64_t>(width) / total_,
                                             static_cast<std::uint64_t>(width))
                   : static_cast<std::uint64_t>(width));
    std::string text;
    text.reserve(static_cast<std::size_t>(width) + 2);
    text.push_back('[');
    text.append(filled, '#');
    text.append(static_cast<std::size_t>(width) - filled, '.');
    text.push_back(']');
    return text;
}

} // namespace cli
