// No journal: a system without systemd's.
#include "platform/JournalStream.h"

namespace platform {

JournalStreams journalStreams() { return {}; }

} // namespace platform
