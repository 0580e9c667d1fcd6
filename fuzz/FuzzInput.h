#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

// Hands out the fuzzer's bytes front to back; past the end every byte reads as 0.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ == size_; }
    std::size_t left() const { return size_ - at_; }

    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::uint16_t word16()
    {
        auto low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        count = std::min(count, left());
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + count);
        at_ += count;
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(left()); }
    std::string text(std::size_t count)
    {
        std::vector<std::uint8_t> raw = bytes(count);
        return std::string(raw.begin(), raw.end());
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A broken property is a crash to the fuzzer, with the reason on stderr.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzzing
