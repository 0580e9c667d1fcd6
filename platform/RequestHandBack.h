#pragma once

#include <cstdint>

namespace platform {

// The bookkeeping every pipe request shares, whatever system carries its transfers: which
// transfer is under way, whether its count has been reported or it was given up, and the
// caller's buffer a read's bytes are handed back to. The system only ever works on the request
// block's own memory; this hands a read's bytes from there to the caller once, in result(), and
// never after cancel(). The backend keeps only its mechanism: submitting, waiting, cancelling,
// and knowing whether the system still holds the block.
class RequestHandBack {
public:
    // Before a new transfer of `length` bytes goes to the system: the last one is forgotten.
    // False, and nothing forgotten, while the system still holds the block (`held`): a block is
    // never handed over again, nor its memory replaced, until the system has let go of it.
    bool begin(std::uint32_t length, bool held);
    // After the submission: whether the system took it, and for a read the caller's buffer its
    // bytes are for (null for a write). Returns `taken`.
    bool started(bool taken, std::uint8_t* readInto);

    // A transfer was started (and not refused) since the last begin().
    bool submitted() const { return submitted_; }
    // A count may be reported: a transfer was started and not given up.
    bool reportable() const { return submitted_ && !givenUp_; }
    // The count of a finished transfer, at most the length submitted, given that the system
    // moved `moved` bytes. A read's bytes are copied from `memory` to the caller's buffer the
    // first time only; a later call reports the count again. Only when reportable().
    std::uint32_t handBack(std::uint32_t moved, const std::uint8_t* memory);
    // The caller gives the transfer up: its buffer is its own again from here on, whatever the
    // system still does. True when this gave up a started transfer whose count had not been
    // reported: it reports nothing from now on, also when it ended just before, and what the
    // system still holds of it is for the backend to cancel.
    bool giveUp();

private:
    std::uint8_t* readInto_ = nullptr; // the caller's buffer of the read under way, until its hand-back
    std::uint32_t length_ = 0;
    bool submitted_ = false;
    bool reported_ = false;
    bool givenUp_ = false;
};

} // namespace platform
