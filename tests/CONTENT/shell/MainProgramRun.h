#pragma once
// The real program, started from the build's bundle in a home of the test's own.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace shelltest {

// Starts the real program from its bundle in the home, waits until it handles the signal, sends it
// and waits for the end.
inline void runUntilSignal(QProcess& app, const QString& home, int signalNumber)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MV_HOME"), home);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitUntilCatches(app.processId(), signalNumber));
    ::kill(static_cast<pid_t>(app.processId()), signalNumber);
    ASSERT_TRUE(app.waitForFinished(30000));
}

} // namespace shelltest
