#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A place on the station a probe is plugged into: the USB port as the system names it (bus and
// ports on Linux, the location path on Windows) and the operator's name for it.
struct Slot {
    std::string port;
    std::string label;
};

// What an editor may put at the start of a UTF-8 file; the slots file may begin with it.
inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The most a slots file may hold, a thousand times what a station's slots take.
inline constexpr std::size_t slotsFileLimit = 1024 * 1024;

// The label of a probe at a port no slot names.
inline constexpr std::string_view unknownSlotLabel = "?";

// The slots of a station, read from a text file, one line per slot: the port, white space, and
// the label (the rest of the line, white space around it left out). Blank lines and lines whose
// first character that is not white space is "#" are skipped. A port or label appears once; the
// label "?" stands for the unknown slot and is no slot's.
struct SlotsFile {
    std::vector<Slot> slots;

    // The label of the slot at `port`, or none.
    std::optional<std::string> labelAt(const std::string& port) const;
    // The file's text for these slots, as parse() reads it back.
    std::string text() const;
};

struct SlotsParse {
    SlotsFile file;
    // Empty when the text is sound; otherwise what is wrong, at `line` and `column` (both from 1,
    // the column counted in characters).
    std::string error;
    std::size_t line = 0;
    std::size_t column = 0;
};

SlotsParse parseSlots(std::string_view text);

// The slots file at `path`, read and parsed; none, with `error` the whole message, when it is not
// a regular file, is larger than slotsFileLimit, cannot be read, or is malformed.
std::optional<SlotsFile> readSlotsFile(const std::string& path, std::string& error);

// "FILE, line L, column C: WHAT" for a parse that failed.
std::string slotsErrorText(const std::string& fileName, const SlotsParse& parse);

// What is wrong with a label the operator gives, or empty: it must not be empty, "?" or one
// already taken, and holds no control character.
std::string labelProblem(const SlotsFile& file, const std::string& label);

} // namespace cli
