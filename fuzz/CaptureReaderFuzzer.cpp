// The capture reader and the replay's script over any file: --replay reads outside input.

#include "FuzzInput.h"

#include "platform/Pcapng.h"
#include "sim/ReplayWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const pcapng::CaptureContents contents = pcapng::readCapture({data, size});
    using fuzzing::require;
    for (const pcapng::CapturedUsbEvent& event : contents.events) {
        require(event.interfaceId < contents.interfaces.size(), "an event's interface is described");
        require(event.data.size() <= size, "an event carries no more than the file");
    }
    const sim::ReplayScript script = sim::replayScript(contents);
    for (const sim::RecordedProbe& probe : script.probes)
        for (const sim::RecordedTransfer& transfer : probe.transfers)
            // The replay copies a reply into the program's buffer of the length it asked.
            require(transfer.received.size() <= transfer.length, "a reply is no longer than the read asked");
    return 0;
}
