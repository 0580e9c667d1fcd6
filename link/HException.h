#pragma once

#include <string>

// The one error type below the window. Thrown by value, caught by reference; the message is a
// fixed phrase that the window shows (raised first letter, full stop added).
class HException {
public:
    explicit HException(std::string message) : message_(std::move(message)) {}
    HException(const HException&) = default;
    HException& operator=(const HException&) = default;
    virtual ~HException() = default;

    std::string message() const { return message_; }

private:
    std::string message_;
};
