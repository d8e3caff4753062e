/*
 * Turns logind's sleep signal and a repeating timer into calls to one handler, and holds
 * inhibitors to match. Registration comes first: it subscribes, stores the handler, takes the
 * sleep delay and starts the timer. removeSource undoes all of this, after which a new
 * registration is possible. In both descriptor fields -1 means not held, and m_sleeping silences
 * the timer between the two sleep signals.
 */
#include "LogindPowerEvents.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWho = QStringLiteral("Mellorin Vessora");

} // namespace

LogindPowerEvents::LogindPowerEvents(QObject* parent)
    : LogindPowerEvents(QDBusConnection::systemBus(), parent)
{
}

LogindPowerEvents::LogindPowerEvents(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    m_idleCheck.setInterval(2000);
    connect(&m_idleCheck, &QTimer::timeout, this, &LogindPowerEvents::checkIdle);
}

// The descriptors are plain ints that nothing else closes, so without this logind would keep
// honouring them while the process lives.
LogindPowerEvents::~LogindPowerEvents() { removeSource(); }

bool LogindPowerEvents::registerForSystemPower(Handler handler)
{
    // A second registration reports success but keeps the first handler.
    if (m_registered)
        return true;
    if (!m_bus.isConnected()) {
        qWarning("IORegisterForSystemPower failed: no system bus");
        return false;
    }
    if (!m_bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)))) {
        qWarning("IORegisterForSystemPower failed: %s", qUtf8Printable(m_bus.lastError().message()));
        return false;
    }
    m_handler = std::move(handler);
    m_registered = true;
    m_sleeping = false;
    // A refusal does not fail the registration: the signals still arrive, and the delay is asked
    // for again after the next wake-up.
    m_sleepDelay = inhibit(QStringLiteral("sleep"), QStringLiteral("Stopping running backups before sleep"),
                           QStringLiteral("delay"));
    m_idleCheck.start();
    return true;
}

void LogindPowerEvents::removeSource()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit one.
    if (!m_registered)
        return;
    m_idleCheck.stop();
    m_bus.disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
    release(m_idleInhibitor);
    release(m_sleepDelay);
    m_handler = nullptr;
    m_registered = false;
    m_sleeping = false;
}

void LogindPowerEvents::checkIdle()
{
    if (!m_registered || m_sleeping || !m_handler)
        return;
    const bool mayIdleSleep = m_handler(pmCanSystemSleep);
    // Refuse, refuse, allow takes one inhibitor, keeps it, then closes it. If logind turned the
    // request down, the field is still -1 and the next check tries again.
    if (mayIdleSleep)
        release(m_idleInhibitor);
    else if (m_idleInhibitor < 0)
        m_idleInhibitor = inhibit(QStringLiteral("idle"), QStringLiteral("A backup is running"), QStringLiteral("block"));
}

void LogindPowerEvents::onPrepareForSleep(bool start)
{
    if (!m_registered || !m_handler)
        return;
    if (start) {
        // Set before the handler runs, so an idle check made from inside it returns at once.
        m_sleeping = true;
        // The handler has to finish its work before returning, because the delay is given up right
        // after.
        m_handler(pmSystemWillSleep);
        // Our part is done: the sleep may go ahead.
        release(m_sleepDelay);
        return;
    }
    m_sleeping = false;
    m_handler(pmSystemHasPoweredOn);
    // Without this test, a wake-up signal with no sleep before it would overwrite an open
    // descriptor and leak it.
    if (m_sleepDelay < 0)
        m_sleepDelay = inhibit(QStringLiteral("sleep"), QStringLiteral("Stopping running backups before sleep"),
                               QStringLiteral("delay"));
}

int LogindPowerEvents::inhibit(const QString& what, const QString& why, const QString& mode)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
    call << what << kWho << why << mode;
    // Blocks the calling thread for up to 5 seconds.
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        qWarning("logind refused the %s inhibitor: %s", qUtf8Printable(what), qUtf8Printable(reply.error().message()));
        return -1;
    }
    // The reply's descriptor closes with it: keep a copy of our own.
    return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
}

void LogindPowerEvents::release(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting keeps a second release from closing a number the system may have given to another
    // file.
    fd = -1;
}
