#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class InstanceChannel;
class QWidget;

// The GUI application that runs once per identifier and user: a later start hands its message
// to the running one, which raises its window.
class QtSingleApplication : public QApplication {
    Q_OBJECT

public:
    QtSingleApplication(const QString& identifier, int& argc, char** argv);
    ~QtSingleApplication() override;

    // True when another process with this identifier is running.
    bool isRunning();
    // Hands `message` to the running instance; false when it was not delivered within `timeoutMs`.
    bool sendMessage(const QString& message, int timeoutMs = 5000);
    // From now on later instances are answered; with `activate` a message raises the activation
    // window.
    void initialize(bool activate = true);
    // The window raised when a message arrives; the program's main widget.
    void setActivationWindow(QWidget* window);
    QWidget* activationWindow() const { return activationWindow_; }

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    InstanceChannel* channel_;
    QPointer<QWidget> activationWindow_;
};
