#pragma once

#include "app/InstanceChannel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <thread>

namespace apptest {

// The user's runtime directory, where the instances meet, is a folder of its own that only its
// owner may enter, for the object's life.
class ScopedRuntimeDirectory {
public:
    ScopedRuntimeDirectory() : previous_(qgetenv("XDG_RUNTIME_DIR"))
    {
        QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", folder_.path().toLocal8Bit());
    }
    ~ScopedRuntimeDirectory() { qputenv("XDG_RUNTIME_DIR", previous_); }
    ScopedRuntimeDirectory(const ScopedRuntimeDirectory&) = delete;
    ScopedRuntimeDirectory& operator=(const ScopedRuntimeDirectory&) = delete;

    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// Each test has its own runtime directory and identifier, so no other run can answer it.
class Instances : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    // Sends from another thread, as another process would, while this one serves.
    bool sendFromElsewhere(InstanceChannel& sender, const QString& message, int timeoutMs)
    {
        std::atomic<bool> done{false};
        bool delivered = false;
        std::thread client([&] {
            delivered = sender.sendMessage(message, timeoutMs);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.join();
        return delivered;
    }

    ScopedRuntimeDirectory runtime;
    QString identifier = QStringLiteral("Quorvex Update test ") + QUuid::createUuid().toString();
};

} // namespace apptest
