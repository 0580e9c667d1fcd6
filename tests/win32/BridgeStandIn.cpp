#include "tests/win32/BridgeStandIn.h"

#include "tests/win32/PipeStandIn.h"

#include <algorithm>

namespace standin {

using platform::win32::UniqueHandle;

struct Bridge::Connection {
    UniqueHandle in;   // server end of "PIPE00"
    UniqueHandle out;  // server end of "PIPE01"
    UniqueHandle stop; // manual reset: the connection ends
    std::thread thread;
};

Bridge::Bridge(const sim::ProbeConfig& config)
    : devicePath_(uniqueDevicePath()), readNoticed_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), probe_(config)
{
    probe_.powerOn();
}

Bridge::~Bridge() { endConnection(); }

void Bridge::endConnection()
{
    if (!connection_)
        return;
    SetEvent(connection_->stop.get());
    connection_->thread.join();
    connection_.reset();
}

void Bridge::note(const std::string& trouble)
{
    const std::lock_guard lock(mutex_);
    if (record_.trouble.empty())
        record_.trouble = trouble;
}

void Bridge::opening(const std::string& name)
{
    const std::optional<platform::PipeFileName> pipe = platform::splitPipeFileName(name);
    if (!pipe || !pipe->in || pipe->devicePath != devicePath_)
        return;
    endConnection();
    {
        const std::lock_guard lock(mutex_);
        readWanted_.reset();
        if (unplugged_)
            return;
    }
    auto connection = std::make_unique<Connection>();
    connection->in = createServerEnd(devicePath_ + "\\PIPE00", false);
    connection->out = createServerEnd(devicePath_ + "\\PIPE01", true);
    connection->stop.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!connection->in.valid() || !connection->out.valid() || !connection->stop.valid() || !readNoticed_.valid()) {
        note("the pipes could not be made: error " + std::to_string(GetLastError()));
        return;
    }
    Connection& serving = *connection;
    connection->thread = std::thread([this, &serving] { serve(serving); });
    connection_ = std::move(connection);
}

bool Bridge::control(std::uint32_t code, const std::uint8_t* input, std::uint32_t length)
{
    const std::lock_guard lock(mutex_);
    if (unplugged_)
        return false;
    if (code == platform::controlResetOnPipe && length == 1) {
        record_.resetOnPipe.push_back(input[0]);
        return true;
    }
    const std::optional<sim::VendorRequestBlock> block =
        code == platform::controlVendorRequest ? sim::decodeVendorRequestBlock(input, length) : std::nullopt;
    if (!block)
        return false;
    const bool accepted = sim::applyFtdiVendorRequest(block->request, block->value, settings_, pending_, &probe_);
    record_.vendorRequests.push_back({block->request, block->value, block->index, accepted});
    return accepted;
}

void Bridge::readSubmitted(std::uint32_t length)
{
    {
        const std::lock_guard lock(mutex_);
        readWanted_ = length;
        readSince_ = std::chrono::steady_clock::now();
    }
    SetEvent(readNoticed_.get());
}

void Bridge::readGivenUp()
{
    const std::lock_guard lock(mutex_);
    readWanted_.reset();
}

Bridge::Record Bridge::record() const
{
    const std::lock_guard lock(mutex_);
    Record record = record_;
    record.requests = probe_.requests();
    record.latencyMs = settings_.latencyMs;
    return record;
}

bool Bridge::holdsImage(std::uint32_t address, std::span<const std::uint8_t> image) const
{
    const std::lock_guard lock(mutex_);
    return probe_.holdsImage(address, image);
}

Bridge::Step Bridge::nextStep(DWORD& waitMs, std::vector<std::uint8_t>& packets)
{
    const std::lock_guard lock(mutex_);
    if (!readWanted_ || unplugged_)
        return Step::Wait;
    // The chip answers an IN transfer at once when it holds payload, else when its latency
    // timer runs out.
    const auto waited = std::chrono::steady_clock::now() - readSince_;
    const auto latency = std::chrono::milliseconds(settings_.latencyMs);
    if (pending_.empty() && waited < latency) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(latency - waited).count();
        waitMs = static_cast<DWORD>(std::max<long long>(left, 1));
        return Step::Wait;
    }
    packets = sim::frameForHost(pending_, *readWanted_);
    readWanted_.reset();
    record_.toHost.insert(record_.toHost.end(), packets.begin(), packets.end());
    return Step::Send;
}

void Bridge::fromHost(const std::vector<std::uint8_t>& bytes)
{
    const std::lock_guard lock(mutex_);
    record_.fromHost.insert(record_.fromHost.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> answers;
    if (probe_.receive(bytes.data(), bytes.size(), answers) == sim::VirtualProbe::Action::Unplug)
        unplugWhenRead_ = true;
    pending_.insert(pending_.end(), answers.begin(), answers.end());
}

void Bridge::readCompleted()
{
    const std::lock_guard lock(mutex_);
    if (!unplugWhenRead_ || !pending_.empty() || !connection_)
        return;
    unplugWhenRead_ = false;
    unplugged_ = true;
    probe_.dropPartialInput();
    // Whatever the host sends or asks for from now on fails, and a new open finds nothing.
    DisconnectNamedPipe(connection_->in.get());
    DisconnectNamedPipe(connection_->out.get());
}

void Bridge::serve(Connection& connection)
{
    UniqueHandle received(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED onOut{};
    std::vector<std::uint8_t> message(1 << 20);
    enum class Out { Connecting, Reading, Closed } out = Out::Connecting;
    bool outstanding = false;

    // Starts the next operation on "PIPE01": waiting for the host to open it, then its messages.
    const auto startOnOut = [&] {
        while (out != Out::Closed) {
            onOut = OVERLAPPED{};
            onOut.hEvent = received.get();
            const BOOL done = out == Out::Connecting
                                  ? ConnectNamedPipe(connection.out.get(), &onOut)
                                  : ReadFile(connection.out.get(), message.data(), static_cast<DWORD>(message.size()),
                                             nullptr, &onOut);
            const DWORD error = done ? ERROR_SUCCESS : GetLastError();
            if (done || error == ERROR_IO_PENDING) {
                outstanding = true;
                return;
            }
            if (out == Out::Connecting && error == ERROR_PIPE_CONNECTED) {
                out = Out::Reading;
                continue;
            }
            if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED && error != ERROR_NO_DATA)
                note("PIPE01 failed: error " + std::to_string(error));
            out = Out::Closed; // the host has closed it
        }
    };
    // The end of the operation on "PIPE01".
    const auto endOnOut = [&] {
        outstanding = false;
        DWORD moved = 0;
        if (!GetOverlappedResult(connection.out.get(), &onOut, &moved, FALSE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED && error != ERROR_NO_DATA &&
                error != ERROR_OPERATION_ABORTED)
                note("PIPE01 failed: error " + std::to_string(error));
            out = Out::Closed;
            return;
        }
        if (out == Out::Connecting) {
            out = Out::Reading;
        } else {
            fromHost({message.begin(), message.begin() + moved});
        }
        startOnOut();
    };

    startOnOut();
    for (;;) {
        DWORD waitMs = 100;
        std::vector<std::uint8_t> packets;
        if (nextStep(waitMs, packets) == Step::Send) {
            DWORD error = 0;
            const std::optional<DWORD> moved = complete(
                connection.in.get(),
                [&](OVERLAPPED& overlapped) {
                    return WriteFile(connection.in.get(), packets.data(), static_cast<DWORD>(packets.size()), nullptr,
                                     &overlapped);
                },
                error);
            if (moved != packets.size())
                note("PIPE00 took " + std::to_string(moved.value_or(0)) + " of " + std::to_string(packets.size()) +
                     " bytes: error " + std::to_string(error));
            continue;
        }
        // Woken by a read submitted, a message or the end; else once the latency has gone by.
        HANDLE events[3] = {connection.stop.get(), readNoticed_.get(), received.get()};
        const DWORD woken = WaitForMultipleObjects(outstanding ? 3 : 2, events, FALSE, waitMs);
        if (woken == WAIT_OBJECT_0)
            break;
        if (woken == WAIT_OBJECT_0 + 2)
            endOnOut();
        else if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT)
            note("the bridge's wait failed: error " + std::to_string(GetLastError()));
    }
    if (outstanding) {
        CancelIoEx(connection.out.get(), &onOut);
        WaitForSingleObject(received.get(), guardMs);
    }
}

namespace {

// A request on "PIPE00" whose reads the bridge hears of, as the chip sees the IN transfers.
class NoticedRead final : public platform::PipeRequest {
public:
    NoticedRead(std::unique_ptr<platform::PipeRequest> real, Bridge& bridge) : real_(std::move(real)), bridge_(bridge) {}
    ~NoticedRead() override { bridge_.readGivenUp(); }

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override
    {
        const bool started = real_->submitRead(buffer, length);
        if (started)
            bridge_.readSubmitted(length);
        return started;
    }
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override
    {
        return real_->submitWrite(buffer, length);
    }
    WaitOutcome wait(std::uint32_t timeoutMs) override { return real_->wait(timeoutMs); }
    std::optional<std::uint32_t> result() override
    {
        const std::optional<std::uint32_t> moved = real_->result();
        if (moved)
            bridge_.readCompleted();
        return moved;
    }
    void cancel() override
    {
        bridge_.readGivenUp();
        real_->cancel();
    }
    platform::TransferStatus status() const override { return real_->status(); }

private:
    std::unique_ptr<platform::PipeRequest> real_;
    Bridge& bridge_;
};

class BridgePipeFile final : public platform::PipeFile {
public:
    BridgePipeFile(std::unique_ptr<platform::PipeFile> real, Bridge& bridge, bool in)
        : real_(std::move(real)), bridge_(bridge), in_(in)
    {
    }

    std::unique_ptr<platform::PipeRequest> createRequest() override
    {
        std::unique_ptr<platform::PipeRequest> request = real_->createRequest();
        if (!request || !in_)
            return request;
        return std::make_unique<NoticedRead>(std::move(request), bridge_);
    }
    // The driver takes its control requests on "PIPE00" only.
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        return in_ && bridge_.control(code, input, inputLength);
    }

private:
    std::unique_ptr<platform::PipeFile> real_;
    Bridge& bridge_;
    bool in_;
};

} // namespace

platform::PipeOpenResult BridgePipeFiles::open(const std::string& name)
{
    bridge_.opening(name);
    platform::PipeOpenResult opened = real_.open(name);
    const std::optional<platform::PipeFileName> pipe = platform::splitPipeFileName(name);
    if (opened.file && pipe && pipe->devicePath == bridge_.devicePath())
        opened.file = std::make_unique<BridgePipeFile>(std::move(opened.file), bridge_, pipe->in);
    return opened;
}

} // namespace standin
