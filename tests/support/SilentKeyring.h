#pragma once
// A session bus of the test's own (a dbus-daemon started for it) with a Secret Service stand-in on it
// that takes every call and never answers (tests/support/SecretServiceStandIn.cpp): what the program
// meets when the keyring hangs. Both end with the object.
#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace testsupport {

class SilentKeyring {
public:
    explicit SilentKeyring(const QString& standInProgram)
    {
        platform::ProcessRequest bus(QStringLiteral("/usr/bin/dbus-daemon"),
                                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        m_bus = platform::ProcessRunner::start(bus);
        const QList<QByteArray> address = m_bus ? proctest::readLines(m_bus->stdoutFd(), 1) : QList<QByteArray>();
        if (address.isEmpty())
            return;
        m_address = address.first().trimmed();
        platform::ProcessRequest standIn(standInProgram);
        standIn.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        standIn.outputMode = platform::ProcessRequest::OutputMode::ErrorToParent;
        m_standIn = platform::ProcessRunner::start(standIn);
        m_ready = m_standIn && proctest::readLines(m_standIn->stdoutFd(), 1) == QList<QByteArray>{"ready"};
    }
    ~SilentKeyring()
    {
        if (m_standIn)
            m_standIn->stop(1000);
        if (m_bus)
            m_bus->stop(1000);
    }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    bool isReady() const { return m_ready; }
    // The bus's address, for the environment of a program that is to use it.
    QString busAddress() const { return QString::fromUtf8(m_address); }
    // This process uses the bus from now on (before anything of it has used a session bus).
    void useInThisProcess() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address); }
    // The next call the stand-in took ("call <member>"); empty when none came within the wait.
    QByteArray nextCall(int timeoutMs = 10000)
    {
        const QList<QByteArray> lines = proctest::readLines(m_standIn->stdoutFd(), 1, timeoutMs);
        return lines.isEmpty() ? QByteArray() : lines.first();
    }
    // The stand-in still runs (it never ends on its own; it never answered).
    bool isStandInRunning() { return m_standIn && !m_standIn->tryWait().hasEnded(); }

private:
    std::unique_ptr<platform::Process> m_bus;
    std::unique_ptr<platform::Process> m_standIn;
    QByteArray m_address;
    bool m_ready = false;
};

} // namespace testsupport
