/*
 * Settles over the session bus whether this process becomes the running instance or passes its
 * arguments to the one that already is. claim() exports the object and then tries for the name; on
 * failure it withdraws the object and calls Activate on the name's holder, where that slot may
 * emit showRequested.
 */
#include "QVSingleInstance.h"

#include "LauncherConnect.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

const QString kObjectPath = QStringLiteral("/com/mellorin/QV/Application");
const QString kInterface = QStringLiteral("com.mellorin.QV.Application");

} // namespace

QVSingleInstance::QVSingleInstance(QObject* parent)
    : QObject(parent)
{
}

QVSingleInstance::~QVSingleInstance()
{
    // Only a won claim leaves the object registered; the other path in claim() has already
    // withdrawn it.
    if (m_owner)
        QDBusConnection::sessionBus().unregisterObject(kObjectPath);
}

QVSingleInstance::Claim QVSingleInstance::claim(const QStringList& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning("No session bus: another instance of the application cannot be recognised");
        return ciNoBus;
    }
    // The object first, so that a later start that finds the name finds it answering.
    bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
    QString error;
    if (LauncherConnect::registerProgramName(QLatin1String(kQVMainApplicationBusName), &error)) {
        m_owner = true;
        return ciOwner;
    }
    bus.unregisterObject(kObjectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kQVMainApplicationBusName), kObjectPath, kInterface,
                                                      QStringLiteral("Activate"));
    call << arguments;
    // Waits at most 10 s (10000 ms). An error reply is logged, and the result is still
    // ciHandedOver.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("The running instance did not answer: %s", qUtf8Printable(reply.errorMessage()));
    return ciHandedOver;
}

void QVSingleInstance::Activate(const QStringList& arguments)
{
    // Matches a whole list element exactly, so "--minimize" would still emit showRequested.
    if (arguments.contains(QLatin1String("minimize")))
        return;
    emit showRequested();
}
