/*
 * Carries short texts between programs as one D-Bus signal on the session bus, and converts dates
 * to and from the text form used in them. Sending and the bus-name queries are static and keep no
 * state; an object is needed only to listen, and its one flag records whether the subscription is
 * in place. A received signal reaches onBusSignal, which emits the text both alone and with its
 * sender, and a receiver can hand that sender to isSentByOwnerOf before acting on the text. The
 * date functions share one pattern and one locale, so what one writes the other can read.
 */
#include "LauncherConnect.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QString& dateFormat()
{
    static const QString format = QStringLiteral("d MMM yyyy, HH:mm:ss");
    return format;
}

// One formatter for the process: both programs write and read the same text.
const QLocale& messageLocale()
{
    // Fixed rather than taken from the user's settings: the month name in the text must parse in a
    // process that runs under another language.
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

// The sign is taken before qAbs drops it, and seconds below a whole minute are cut off. 3600 gives
// "+0100"; -12600 is 210 minutes and gives "-0330".
QString offsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = qAbs(offsetSeconds) / 60;
    return QStringLiteral("%1%2%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString textFromDate(const QDateTime& date)
{
    if (!date.isValid() || date.toMSecsSinceEpoch() == 0)
        return QStringLiteral("None");
    // Whole seconds, as the text shows them.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch()).toLocalTime();
    // The offset is the one in force at that date, not today's, so a summer date written in winter
    // still carries the summer offset.
    return messageLocale().toString(local, dateFormat()) + QLatin1Char(' ') + offsetText(local.offsetFromUtc());
}

QDateTime dateFromText(const QString& text)
{
    if (text.isEmpty())
        return {};
    // The colon in the offset is optional, so "+01:00" reads like "+0100". A text that ends in its
    // seconds has no sign to match and falls through to the local-time reading below.
    static const QRegularExpression withOffset(QStringLiteral("^(.*\\S) ([+-])(\\d\\d):?(\\d\\d)$"));
    const QRegularExpressionMatch m = withOffset.match(text);
    if (m.hasMatch()) {
        const QDateTime plain = messageLocale().toDateTime(m.captured(1), dateFormat());
        if (!plain.isValid())
            return {};
        const int hours = m.captured(3).toInt();
        const int minutes = m.captured(4).toInt();
        // The pattern lets any two digits through, up to 99, so the range is checked here.
        if (hours > 23 || minutes > 59)
            return {};
        // The sign applies to hours and minutes together: "-0330" gives (3 * 60 + 30) * 60 =
        // 12600, then -12600.
        int offset = (hours * 60 + minutes) * 60;
        if (m.captured(2) == QLatin1String("-"))
            offset = -offset;
        // The parsed fields are taken as clock time at the stated offset, and only then converted.
        // "26 Oct 2025, 01:30:00 +0100" is 00:30 UTC, while the same text with "+0000" is 01:30
        // UTC.
        const QDateTime exact(plain.date(), plain.time(), Qt::OffsetFromUTC, offset);
        return exact.isValid() ? exact.toLocalTime() : QDateTime();
    }
    // A text of an older sender, without offset: local time.
    const QDateTime local = messageLocale().toDateTime(text, dateFormat());
    return local.isValid() ? local : QDateTime();
}

// ---------------------------------------------------------------------------------------------

LauncherConnect::LauncherConnect(QObject* parent)
    : QObject(parent)
{
}

LauncherConnect::~LauncherConnect() { stopObserving(); }

bool LauncherConnect::isBusAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

bool LauncherConnect::post(const QString& text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                                                     QLatin1String(kQVConnectMessageName));
    signal << text;
    // True means the message was queued for sending; the call does not wait for delivery.
    return bus.send(signal);
}

bool LauncherConnect::registerProgramName(const QString& busName, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("No session bus");
        return false;
    }
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface) {
        if (error)
            *error = QStringLiteral("No bus interface");
        return false;
    }
    // No queueing and no replacement: a second instance learns at once that the first one runs.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = iface->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the call itself failed; a valid one can still say that the name was
    // not granted, which is checked next.
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return false;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        if (error)
            *error = QStringLiteral("The bus name %1 is owned by another process").arg(busName);
        return false;
    }
    return true;
}

void LauncherConnect::releaseProgramName(const QString& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface())
        bus.interface()->unregisterService(busName);
}

QString LauncherConnect::nameOwner(const QString& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || busName.isEmpty())
        return {};
    const QDBusReply<QString> reply = bus.interface()->serviceOwner(busName);
    // A name without an owner comes back as an error reply, so it gives the same empty result as a
    // failed call.
    return reply.isValid() ? reply.value() : QString();
}

bool LauncherConnect::isSentByOwnerOf(const QString& sender, const QString& busName)
{
    // Unique names start with a colon and well-known names cannot, so an empty or well-known
    // sender is refused without asking the bus.
    if (!sender.startsWith(QLatin1Char(':')))
        return false;
    // Asked anew on every call, so a sender that has since given up the name no longer matches.
    const QString owner = nameOwner(busName);
    return !owner.isEmpty() && owner == sender;
}

bool LauncherConnect::nameOwnerProcess(const QString& busName, qint64* pid, qint64* uid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Both queries below go to the unique name, so the process id and user id belong to one
    // connection even if the well-known name changes hands in between.
    const QString owner = nameOwner(busName);
    if (owner.isEmpty())
        return false;
    const QDBusReply<uint> processId = bus.interface()->servicePid(owner);
    const QDBusReply<uint> userId = bus.interface()->serviceUid(owner);
    // The outputs are written only after both answers are in, so on false the caller's values stay
    // untouched. Either pointer may be null.
    if (!processId.isValid() || !userId.isValid() || processId.value() == 0)
        return false;
    if (pid)
        *pid = processId.value();
    if (uid)
        *uid = userId.value();
    return true;
}

QString LauncherConnect::uniqueName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? bus.baseService() : QString();
}

bool LauncherConnect::observe()
{
    // A repeated call keeps the existing subscription instead of adding another.
    if (m_observing)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Any sender: the other program, our own posts and other tools that speak the protocol.
    m_observing = bus.connect(QString(), QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                              QLatin1String(kQVConnectMessageName), this, SLOT(onBusSignal(QString, QDBusMessage)));
    return m_observing;
}

void LauncherConnect::stopObserving()
{
    if (!m_observing)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The arguments must stay the same as those in observe(), since the subscription is found by
    // them.
    bus.disconnect(QString(), QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                   QLatin1String(kQVConnectMessageName), this, SLOT(onBusSignal(QString, QDBusMessage)));
    m_observing = false;
}

// The signal carries only the text; Qt supplies the message as the extra last parameter, and its
// service() is the sender's unique name. Both signals are emitted for each message, so a receiver
// connected to both handles the text twice.
void LauncherConnect::onBusSignal(const QString& text, const QDBusMessage& message)
{
    emit messageReceived(text);
    emit messageReceivedFrom(text, message.service());
}
