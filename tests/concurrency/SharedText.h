#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace concurrencytest {

// An output stream that one thread writes while another waits for what it says.
class SharedText : private std::streambuf {
public:
    SharedText() : stream_(this) {}

    std::ostream& stream() { return stream_; }

    std::string text() const
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }

    // True once `wanted` has been written, waiting at most `bound`.
    bool waitFor(const std::string& wanted, std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return written_.wait_for(guard, bound, [&] { return text_.find(wanted) != std::string::npos; });
    }

    // From the write that follows `marker` on, every write fails, as one to a pipe whose reader
    // has gone.
    void breakAfter(const std::string& marker)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        breakAfter_ = marker;
    }

private:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            if (!breakAfter_.empty() && text_.find(breakAfter_) != std::string::npos)
                return 0;
            text_.append(bytes, static_cast<std::size_t>(count));
        }
        written_.notify_all();
        return count;
    }

    mutable std::mutex mutex_;
    std::condition_variable written_;
    std::string text_;
    std::string breakAfter_;
    std::ostream stream_;
};

} // namespace concurrencytest
