/*
 * Plays scripted outcomes through the platform's pipe interfaces, with no device and no real
 * waiting. Backend::open looks a pipe up by name and returns a File, which creates Requests; a
 * submission takes the next Step from the pipe's queue, or its idle step when the queue is empty.
 * Waits move the backend's clock forward instead of sleeping. Files and requests keep references
 * to the backend and the pipe, so both must outlive them, and they maintain the counts of live
 * handles and outstanding requests.
 */
#include "ScriptedPipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace scripted {

class Backend::Request final : public platform::PipeRequest {
public:
    Request(Backend& backend, Pipe& pipe) : backend_(backend), pipe_(pipe) { ++backend_.liveHandles; }
    // Cancels first, so that a request dropped while outstanding still leaves the backend's
    // outstanding count balanced.
    ~Request() override
    {
        cancel();
        --backend_.liveHandles;
    }

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override { return submit(buffer, nullptr, length); }
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override
    {
        return submit(nullptr, buffer, length);
    }

    // A timeout uses up the whole wait; other outcomes take advanceMs, capped at the timeout, so
    // 50 against a timeout of 20 moves the clock by 20. Waiting does not end the request: result()
    // or cancel() does.
    WaitOutcome wait(std::uint32_t timeoutMs) override
    {
        if (step_.wait == WaitOutcome::TimedOut)
            backend_.clock_.advance(std::chrono::milliseconds(timeoutMs));
        else
            backend_.clock_.advance(std::chrono::milliseconds(std::min(step_.advanceMs, timeoutMs)));
        return step_.wait;
    }

    // A step that does not complete gives no result and stays outstanding until cancelled. A
    // scripted report replaces the count returned, so it can differ from the bytes really moved.
    std::optional<std::uint32_t> result() override
    {
        if (!outstanding_ || !step_.completes)
            return std::nullopt;
        finish();
        return step_.reports ? *step_.reports : moved_;
    }

    // Does nothing when idle, so the pipe's cancel count covers only requests that were really
    // outstanding.
    void cancel() override
    {
        if (!outstanding_)
            return;
        ++pipe_.cancels;
        finish();
    }

private:
    // The length is logged and the step consumed before the start is decided, so a refused
    // submission appears in the log and uses up its step, yet leaves nothing outstanding.
    bool submit(std::uint8_t* in, const std::uint8_t* out, std::uint32_t length)
    {
        if (outstanding_)
            ADD_FAILURE() << "a request was submitted again while outstanding";
        pipe_.submitted.push_back(length);
        step_ = pipe_.idle;
        if (!pipe_.steps.empty()) {
            step_ = pipe_.steps.front();
            pipe_.steps.pop_front();
        }
        if (!step_.started)
            return false;
        if (!step_.data.empty())
            step_.count = static_cast<std::uint32_t>(step_.data.size());
        // Scripted data sets the count, and the caller's length caps it: 100 bytes of data for a
        // read of 64 move 64, and the rest is dropped.
        moved_ = std::min(step_.count, length);
        // The buffer is filled at submission, ahead of any wait. A step that never completes
        // leaves it untouched.
        if (in && step_.completes) {
            if (step_.data.empty())
                std::memset(in, step_.fill, moved_);
            else
                std::memcpy(in, step_.data.data(), moved_);
        }
        if (out && step_.completes)
            pipe_.written.emplace_back(out, out + moved_);
        outstanding_ = true;
        ++backend_.outstanding;
        return true;
    }

    void finish()
    {
        outstanding_ = false;
        --backend_.outstanding;
    }

    Backend& backend_;
    Pipe& pipe_;
    Step step_;
    std::uint32_t moved_ = 0;
    bool outstanding_ = false;
};

class Backend::File final : public platform::PipeFile {
public:
    File(Backend& backend, Pipe& pipe) : backend_(backend), pipe_(pipe) { ++backend_.liveHandles; }
    ~File() override { --backend_.liveHandles; }

    std::unique_ptr<platform::PipeRequest> createRequest() override
    {
        if (pipe_.requestFails)
            return nullptr;
        return std::make_unique<Request>(backend_, pipe_);
    }

    // The call is recorded whatever its outcome; with no scripted result left it succeeds.
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        pipe_.controls.emplace_back(code, std::vector<std::uint8_t>(input, input + inputLength));
        if (pipe_.controlResults.empty())
            return true;
        bool ok = pipe_.controlResults.front();
        pipe_.controlResults.pop_front();
        return ok;
    }

private:
    Backend& backend_;
    Pipe& pipe_;
};

// The name is recorded before the lookup, so attempts on unknown or failing pipes are visible to
// tests too.
platform::PipeOpenResult Backend::open(const std::string& name)
{
    opened.push_back(name);
    auto it = pipes.find(name);
    if (it == pipes.end())
        return {nullptr, platform::OpenFailure::Other};
    if (it->second.openFailure != platform::OpenFailure::None)
        return {nullptr, it->second.openFailure};
    return {std::make_unique<File>(*this, it->second), platform::OpenFailure::None};
}

} // namespace scripted
