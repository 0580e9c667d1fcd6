// No console events: the signals stand for them, caught where the program handles them.
#include "platform/ConsoleEvents.h"

namespace platform {

struct ConsoleEvents::State {};

ConsoleEvents::ConsoleEvents(Handler, const char*, std::uint32_t) {}
ConsoleEvents::~ConsoleEvents() = default;
void ConsoleEvents::setInstalling(bool) {}
bool ConsoleEvents::deliver(unsigned long) { return false; }

} // namespace platform
