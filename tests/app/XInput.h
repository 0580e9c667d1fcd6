#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QWidget;
struct xcb_connection_t;

namespace apptest {

// Why input cannot be sent through an X server here (no X display, no xdotool); empty when it
// can.
std::string whyNoXInput();

// The xdotool program to run: the host's, found on the path or, under wine, by its host path.
QString xdotoolProgram();

// Runs xdotool to its end, within a bound, handling this thread's events meanwhile or not; the
// platform's own way of starting a host program and seeing it end.
::testing::AssertionResult runXdotool(const QStringList& arguments, bool handlingEvents);

// Runs xdotool to its end. This thread handles no events meanwhile, so what it sends waits in
// the X server and in Qt's queue, like the input of a user who acts while the program is busy.
::testing::AssertionResult xdotool(const QStringList& arguments);

// Runs xdotool while this thread goes on handling events, as a user's input comes in while the
// program waits for it: what it sends is taken in at the pace it is sent.
::testing::AssertionResult xdotoolWhileHandlingEvents(const QStringList& arguments);

// Three clicks where the pointer rests, then Alt+I, Space and Enter: every way of pressing
// Install again.
::testing::AssertionResult clicksAndKeys();

// Shows `window`, makes it the active one and rests the pointer on the middle of `target`.
::testing::AssertionResult showWithPointerOn(QWidget& window, QWidget& target);

// What a window manager sends when the user clicks a window's close button: a WM_DELETE_WINDOW
// message through the X server. xdotool has no command for it, so it goes out on the program's
// own X connection, through the libxcb that Qt's X platform has loaded.
class WindowManagerClose {
public:
    WindowManagerClose();
    ~WindowManagerClose();
    WindowManagerClose(const WindowManagerClose&) = delete;
    WindowManagerClose& operator=(const WindowManagerClose&) = delete;

    bool usable() const { return protocols_ != 0 && deleteWindow_ != 0; }
    void close(const QWidget& window);

private:
    struct Cookie {
        unsigned int sequence;
    };
    struct AtomReply {
        std::uint8_t responseType;
        std::uint8_t pad;
        std::uint16_t sequence;
        std::uint32_t length;
        std::uint32_t atom;
    };
    using InternAtom = Cookie (*)(xcb_connection_t*, std::uint8_t onlyIfExists, std::uint16_t length, const char* name);
    using InternAtomReply = AtomReply* (*)(xcb_connection_t*, Cookie, void** error);
    using SendEvent = Cookie (*)(xcb_connection_t*, std::uint8_t propagate, std::uint32_t window, std::uint32_t mask,
                                 const char* event);
    using Flush = int (*)(xcb_connection_t*);

    std::uint32_t atom(const char* name);

    void* library_ = nullptr;
    xcb_connection_t* connection_ = nullptr;
    InternAtom internAtom_ = nullptr;
    InternAtomReply internAtomReply_ = nullptr;
    SendEvent sendEvent_ = nullptr;
    Flush flush_ = nullptr;
    std::uint32_t protocols_ = 0;
    std::uint32_t deleteWindow_ = 0;
};

} // namespace apptest
