#pragma once

namespace platform {

// The width in columns of the terminal that standard output shows on; 0 when it is not a
// terminal or the system does not tell. Asked afresh each time, so a window resized in between
// is seen.
int terminalColumns();
// Its height in lines, asked the same way; 0 likewise.
int terminalRows();

} // namespace platform
