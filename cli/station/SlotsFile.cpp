#include "cli/station/SlotsFile.h"

#include "cli/DeviceText.h"
#include "platform/FilePath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_set>

namespace cli {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// What is wrong with a label on its own, whatever else the file holds, or empty.
std::string labelFormProblem(const std::string& label)
{
    if (label.empty())
        return "a slot needs a label";
    if (label == unknownSlotLabel)
        return "\"?\" stands for a port no slot names";
    for (std::size_t at = 0; at < label.size();) {
        const Utf8Step step = utf8StepAt(label, at);
        if (!step.valid || mustBeEscaped(step.character))
            return "a label holds no control character and is UTF-8";
        at += step.length;
    }
    return {};
}

std::string takenText(const std::string& label) { return "the label " + label + " is taken already"; }

} // namespace

std::optional<std::string> SlotsFile::labelAt(const std::string& port) const
{
    for (const Slot& slot : slots)
        if (slot.port == port)
            return slot.label;
    return std::nullopt;
}

std::string SlotsFile::text() const
{
    std::string out = "# The slots of a quorvex-update-cli station: a USB port, then its label.\n";
    for (const Slot& slot : slots)
        out += slot.port + ' ' + slot.label + '\n';
    return out;
}

std::string labelProblem(const SlotsFile& file, const std::string& label)
{
    if (std::string problem = labelFormProblem(label); !problem.empty())
        return problem;
    if (std::any_of(file.slots.begin(), file.slots.end(), [&](const Slot& slot) { return slot.label == label; }))
        return takenText(label);
    return {};
}

SlotsParse parseSlots(std::string_view text)
{
    SlotsParse parse;
    // An editor's byte-order mark at the start is no part of the first port.
    if (text.starts_with(utf8ByteOrderMark))
        text.remove_prefix(utf8ByteOrderMark.size());
    // Looked up as they come, so a long file takes time in step with its length.
    std::unordered_set<std::string> ports;
    std::unordered_set<std::string> labels;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // Columns in characters; a byte that is not UTF-8, or a control character, ends the parse.
        std::vector<std::size_t> columnOf(line.size() + 1, 0);
        std::size_t column = 1;
        for (std::size_t at = 0; at < line.size();) {
            const Utf8Step step = utf8StepAt(line, at);
            if (!step.valid || (mustBeEscaped(step.character) && step.character != '\t')) {
                parse = {{}, step.valid ? "a control character" : "a byte that is not UTF-8 text", lineNumber, column};
                return parse;
            }
            for (std::size_t i = 0; i < step.length; ++i)
                columnOf[at + i] = column;
            at += step.length;
            ++column;
        }
        columnOf[line.size()] = column;
        auto fail = [&](std::string what, std::size_t at) {
            parse = {{}, std::move(what), lineNumber, columnOf[at]};
            return parse;
        };

        std::size_t at = 0;
        while (at < line.size() && isSpace(line[at]))
            ++at;
        if (at == line.size() || line[at] == '#')
            continue;
        const std::size_t portStart = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        const std::string port(line.substr(portStart, at - portStart));
        while (at < line.size() && isSpace(line[at]))
            ++at;
        std::size_t labelEnd = line.size();
        while (labelEnd > at && isSpace(line[labelEnd - 1]))
            --labelEnd;
        if (at == labelEnd)
            return fail("a label is to follow the port", at);
        const std::string label(line.substr(at, labelEnd - at));
        if (ports.count(port))
            return fail("the port " + port + " has a slot already", portStart);
        if (std::string problem = labelFormProblem(label); !problem.empty())
            return fail(problem, at);
        if (labels.count(label))
            return fail(takenText(label), at);
        ports.insert(port);
        labels.insert(label);
        parse.file.slots.push_back({port, label});
    }
    return parse;
}

std::optional<SlotsFile> readSlotsFile(const std::string& path, std::string& error)
{
    // A folder reads as an empty file, a FIFO without writer never opens, a device never ends:
    // only a file of a station's size is read.
    // Found by the name as given: on Windows through the wide API.
    const std::filesystem::path file = platform::filePath(path);
    std::error_code failed;
    const std::filesystem::file_status status = std::filesystem::status(file, failed);
    std::string why;
    if (failed)
        why = failed.message();
    else if (std::filesystem::is_directory(status))
        why = "it is a folder";
    else if (!std::filesystem::is_regular_file(status))
        why = "it is not a regular file";
    std::string text;
    if (why.empty()) {
        std::ifstream in(file, std::ios::binary);
        text.resize(slotsFileLimit + 1);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad() || (!in.eof() && text.size() <= slotsFileLimit))
            why = "it cannot be read";
        else if (text.size() > slotsFileLimit)
            why = "it is larger than " + std::to_string(slotsFileLimit / 1024) + " KiB";
    }
    if (!why.empty()) {
        error = "cannot read the slots file " + path + ": " + why;
        return std::nullopt;
    }
    SlotsParse parse = parseSlots(text);
    if (!parse.error.empty()) {
        error = "the slots file " + slotsErrorText(path, parse);
        return std::nullopt;
    }
    return std::move(parse.file);
}

std::string slotsErrorText(const std::string& fileName, const SlotsParse& parse)
{
    return fileName + ", line " + std::to_string(parse.line) + ", column " + std::to_string(parse.column) + ": " + parse.error;
}

} // namespace cli
