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

// Each test has its own runtime directory and identifier, so no other run can answer it.
class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previousRuntime); }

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

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    QString identifier = QStringLiteral("Quorvex Update test ") + QUuid::createUuid().toString();
};

} // namespace apptest
