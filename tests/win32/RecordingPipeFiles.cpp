/*
 * Wraps a real pipe backend in decorators that log the traffic while leaving its results
 * unchanged. PipeFiles wraps each file it opens, and that file wraps each request it creates, all
 * sharing one Log. The Log and the real backend are held by reference, so both must outlive the
 * wrappers.
 */
#include "tests/win32/RecordingPipeFiles.h"

namespace recording {
namespace {

class Request final : public platform::PipeRequest {
public:
    Request(std::unique_ptr<platform::PipeRequest> real, Log& log) : real_(std::move(real)), log_(log) {}

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override
    {
        // Remembered because result() does not say which kind of transfer it reports.
        reading_ = true;
        // Noted before the real call, so a submission that the backend refuses is in the log too.
        note(log_.readsSubmitted, length);
        return real_->submitRead(buffer, length);
    }
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override
    {
        reading_ = false;
        note(log_.writesSubmitted, length);
        return real_->submitWrite(buffer, length);
    }
    WaitOutcome wait(std::uint32_t timeoutMs) override { return real_->wait(timeoutMs); }
    std::optional<std::uint32_t> result() override
    {
        std::optional<std::uint32_t> moved = real_->result();
        // Write counts are left out. Each call that yields a count adds an entry, so asking twice
        // about one read logs it twice.
        if (moved && reading_) {
            std::lock_guard lock(log_.mutex);
            log_.readsCompleted.push_back(*moved);
        }
        return moved;
    }
    void cancel() override
    {
        ++log_.cancels;
        real_->cancel();
    }

private:
    void note(std::vector<std::uint32_t>& into, std::uint32_t length)
    {
        {
            std::lock_guard lock(log_.mutex);
            into.push_back(length);
        }
        // Raised after the length is stored, so a test that sees the count reach n finds at least
        // n lengths in the two lists.
        ++log_.submissions;
    }

    std::unique_ptr<platform::PipeRequest> real_;
    Log& log_;
    bool reading_ = false;
};

class File final : public platform::PipeFile {
public:
    File(std::unique_ptr<platform::PipeFile> real, Log& log) : real_(std::move(real)), log_(log) {}

    std::unique_ptr<platform::PipeRequest> createRequest() override
    {
        std::unique_ptr<platform::PipeRequest> request = real_->createRequest();
        if (!request)
            return nullptr;
        return std::make_unique<Request>(std::move(request), log_);
    }
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        return real_->control(code, input, inputLength);
    }

private:
    std::unique_ptr<platform::PipeFile> real_;
    Log& log_;
};

} // namespace

platform::PipeOpenResult PipeFiles::open(const std::string& name)
{
    platform::PipeOpenResult result = real_.open(name);
    // A failed open has no file to wrap and goes back as it came.
    if (result.file)
        result.file = std::make_unique<File>(std::move(result.file), log_);
    return result;
}

} // namespace recording
