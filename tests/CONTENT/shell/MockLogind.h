/*
 * Starts a message bus and a mock service, connects to that bus, and lets a test query the service
 * and make it signal. The constructor does all of this in a blocking sequence, each step needing
 * the one before: the daemon prints its address, the mock is started with it, and a poll waits for
 * the service name. A failed step throws nothing but leaves isReady() false and a reason in
 * error(), so a caller checks isReady() first. The queries, the signal and bus() all use the same
 * connection.
 */
#pragma once
// systemd-logind as python3-dbusmock's logind template serves it, on a private bus of its own that
// stands in for the system bus: it hands out inhibitors (and forgets one when its descriptor is
// closed), lists them, and emits PrepareForSleep when told. Both processes end with the object.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUuid>

namespace shelltest {

class MockLogind {
public:
    // One entry of the ListInhibitors reply, without the uid and pid that come with it.
    struct Inhibitor {
        QString what, who, why, mode;
    };

    MockLogind()
    {
        // Proves only that the interpreter exists. A missing dbusmock module shows up later, when
        // the started process exits inside the polling loop.
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) {
            m_error = QStringLiteral("python3 is not installed");
            return;
        }
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the daemon stays our direct child, so the destructor can end it. The
        // address goes to standard output, where it is read below.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000)) {
            m_error = QStringLiteral("dbus-daemon did not start");
            return;
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child alone: its --system option then leads to the private bus, while the
        // test process keeps its own environment.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProgram(QStringLiteral("/usr/bin/python3"));
        m_mock.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                             QStringLiteral("--template"), QStringLiteral("logind")});
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start();
        if (!m_mock.waitForStarted(10000)) {
            m_error = QStringLiteral("python3 -m dbusmock did not start (python3-dbusmock, scripts/install-deps)");
            return;
        }
        // Qt keeps connections by name, so a fixed name could give a second object the connection
        // of an earlier one.
        m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("mock-system-") + QUuid::createUuid().toString());
        QElapsedTimer timer;
        timer.start();
        // A started process has not yet claimed its bus name, so this polls until it has, the
        // process exits or 20 seconds pass.
        while (!m_bus.interface() || !m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value()) {
            if (timer.elapsed() > 20000 || m_mock.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("the mock logind did not come up");
                return;
            }
            // Lets QProcess notice that its child ended; otherwise state() could stay at running
            // and a dead mock would cost the full wait.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        m_ready = true;
    }
    ~MockLogind()
    {
        if (m_bus.isConnected())
            QDBusConnection::disconnectFromBus(m_bus.name());
        // The mock goes first, while its bus is still up. Each process gets 5 seconds to end by
        // itself before it is killed.
        for (QProcess* p : {&m_mock, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // A connection of our own to the private bus (for the code under test).
    QDBusConnection bus() const { return m_bus; }

    // Asks the mock afresh on each call. A failed call also gives an empty list, so empty alone
    // does not prove that nothing is held.
    QList<Inhibitor> inhibitors() const
    {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        QList<Inhibitor> list;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return list;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            Inhibitor i;
            // Read only to consume the whole structure in the order of its fields.
            uint uid = 0, pid = 0;
            arg.beginStructure();
            arg >> i.what >> i.who >> i.why >> i.mode >> uid >> pid;
            arg.endStructure();
            list.append(i);
        }
        arg.endArray();
        return list;
    }
    // Compares whole strings: an inhibitor on "shutdown:sleep" is not found by asking for "sleep".
    bool holds(const QString& what, const QString& mode) const
    {
        for (const Inhibitor& i : inhibitors()) {
            if (i.what == what && i.mode == mode)
                return true;
        }
        return false;
    }

    // True means that the mock accepted the request, not that a listener has handled the signal; a
    // Qt receiver may still need its event loop to run.
    bool emitPrepareForSleep(bool start) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                           QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        // EmitSignal takes the interface, the signal name, the signature and a list of variants;
        // "b" stands for the single boolean.
        call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(start))});
        return m_bus.call(call).type() == QDBusMessage::ReplyMessage;
    }

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_error;
    // Unconnected until the constructor assigns the real one, which the destructor's isConnected()
    // test relies on after an early return.
    QDBusConnection m_bus{QString()};
    bool m_ready = false;
};

} // namespace shelltest
