/*
 * Joins the instance channel to the application: the channel's messages are emitted again as this
 * object's signal, which initialize() can tie to raising the window.
 */
#include "app/QtSingleApplication.h"

#include "app/InstanceChannel.h"

#include <QWidget>

QtSingleApplication::QtSingleApplication(const QString& identifier, int& argc, char** argv)
    : QApplication(argc, argv), channel_(new InstanceChannel(identifier, this))
{
    connect(channel_, &InstanceChannel::messageReceived, this, &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

bool QtSingleApplication::isRunning() { return channel_->isRunning(); }

bool QtSingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    return channel_->sendMessage(message, timeoutMs);
}

void QtSingleApplication::initialize(bool activate)
{
    // Not answering later instances is no reason to stop this one.
    channel_->listen();
    // Connecting after listen() misses nothing, as messages arrive through the event loop.
    if (activate)
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
}

void QtSingleApplication::setActivationWindow(QWidget* window) { activationWindow_ = window; }

void QtSingleApplication::activateWindow()
{
    // Null before a window is set and again once it is destroyed.
    if (!activationWindow_)
        return;
    // Clears only the minimized bit, so a maximized window comes back maximized.
    activationWindow_->setWindowState(activationWindow_->windowState() & ~Qt::WindowMinimized);
    activationWindow_->raise();
    activationWindow_->activateWindow();
}
