// The launcher's half of the message protocol: what it takes from the main application, what it
// answers, and the older notifications it still accepts.
#include "QVLMainController.h"

#include "QVLSessionLog.h"
#include "QVLStatusMenuView.h"

#include "LauncherConnect.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Older notifications: signals of their own name on the same path and interface, one text each.
constexpr const char* kLegacyNextDate = "MVR_NextDate";
constexpr const char* kLegacyMainAppPath = "MVR_MainAppPath";
constexpr const char* kLegacyVolumeID = "MVR_VolumeID";
constexpr const char* kLegacyDataQuery = "MVR_DATA_QUERY";
constexpr const char* kLegacyDataReturn = "MVR_DATA_RETURN";

// Receives one older notification and hands its text on with the sender's unique name.
class LegacyReceiver : public QObject {
    Q_OBJECT
public:
    LegacyReceiver(std::function<void(const QString&, const QString&)> handler, QObject* parent)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
    }
public slots:
    void onSignal(const QString& text, const QDBusMessage& message) { m_handler(text, message.service()); }

private:
    std::function<void(const QString&, const QString&)> m_handler;
};

} // namespace

bool QVLMainController::isFromMainApplication(const QString& sender) const
{
    return LauncherConnect::isSentByOwnerOf(sender, QLatin1String(kQVMainApplicationBusName));
}

void QVLMainController::launcherConnectMessageProcess(const QString& text, const QString& sender)
{
    if (text.isEmpty())
        return;
    // Only the connection that owns the main application's name speaks for it; our own posts and
    // anybody else's texts are dropped, whatever "SenderData" they claim.
    if (!isFromMainApplication(sender))
        return;
    if (isSessionGone()) {
        QCoreApplication::quit();
        return;
    }
    processConnectMessage(QVConnectMessage::messageWithString(text));
}

void QVLMainController::processConnectMessage(const QVConnectMessage& message)
{
    if (!message.isAcceptedByLauncher())
        return;
    switch (message.type()) {
    case cmtBuildRequest: {
        QVConnectMessage reply = QVConnectMessage::messageWithSenderAndType(cmtBuildReply);
        reply.setFloatForKey(bundleBuild(), QLatin1String(cnsConnectBuild));
        reply.send();
        break;
    }
    case cmtDataRequest:
        sendCMWithActiveDatas();
        break;
    case cmtActiveData:
        stateExchange(message);
        saveData();
        break;
    case cmtLaunchData: {
        const QString path = message.stringForKeyDefault(QLatin1String(cnsConnectMainAppWorkingPath), QString());
        if (!path.isNull())
            m_launchPath = path;
        // An absent date clears ours: the main application has nothing scheduled.
        m_date = message.dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), QDateTime());
        const QVariant volumes = message.arrayForKey(QLatin1String(cnsConnectStartOnMountVolumeIdArray));
        QStringList list;
        for (const QVariant& v : volumes.toList()) {
            if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
                list.append(v.toString());
        }
        m_volumeIDArray = list;
        saveData();
        break;
    }
    case cmtStartParamsRequest:
        // Answered: the start's reasons and every mount kept for it are the program's now.
        sendCMWithStartParameters();
        m_selectedMenuItemTag = smtNone;
        m_mountedVolumePaths.clear();
        m_startUnasked = false;
        for (StartedProgram& started : m_startedPrograms)
            started.holdsMounts = false;
        break;
    default:
        break;
    }
}

void QVLMainController::stateExchange(const QVConnectMessage& message)
{
    const qint32 oldBits = m_agentState.getInt();
    QVAgentState incoming = QVAgentState::agentState();
    // A state without "State" never comes from the main application: ours stays as it is.
    if (!message.getAgentStateTo(&incoming))
        return;
    if (m_agentState.adoptIfNotOlder(incoming))
        refreshStatusMenu(oldBits);
    else
        sendCMWithActiveDatas();
}

void QVLMainController::refreshStatusMenu(qint32 oldBits)
{
    const qint32 newBits = m_agentState.getInt();
    const bool menuNeither = !(oldBits & asStatusMenuOn) && !(newBits & asStatusMenuOn);
    const bool sameScheduler = (oldBits & asSchedulerOn) == (newBits & asSchedulerOn);
    if (!(menuNeither && sameScheduler))
        showStatusMenuChanged();
}

void QVLMainController::sendCMWithActiveDatas()
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    message.setAgentState(m_agentState);
    message.send();
}

QVConnectMessage QVLMainController::startParametersMessage() const
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtStartParams);
    message.setAgentState(m_agentState);
    // Only the items that open the main application start it; the scheduler switch and the suspend
    // dialog start nothing and never stand as the reason of a start.
    if (m_selectedMenuItemTag == smtOpenMainApp || m_selectedMenuItemTag == smtPreferences) {
        message.setIntForKey(lrStatusMenu, QLatin1String(cnsConnectLaunchingReason));
        message.setIntForKey(m_selectedMenuItemTag, QLatin1String(cnsConnectStatusMenuSelectedItemTag));
    } else if (!m_mountedVolumePaths.isEmpty()) {
        message.setIntForKey(lrVolumeMount, QLatin1String(cnsConnectLaunchingReason));
        message.setStringForKey(lastMountedVolumePath(), QLatin1String(cnsConnectLastMountedVolume));
    } else {
        message.setIntForKey(lrSchedule, QLatin1String(cnsConnectLaunchingReason));
    }
    // Every watched volume mounted for this start, whatever its reason: two volumes mounted
    // together, one mounted while the program started, or one mounted before "Open".
    if (!m_mountedVolumePaths.isEmpty())
        message.setArrayForKey(QVariantList(m_mountedVolumePaths.cbegin(), m_mountedVolumePaths.cend()),
                               QLatin1String(cnsConnectMountedVolumes));
    return message;
}

void QVLMainController::sendCMWithStartParameters() { startParametersMessage().send(); }

// ---- Older notifications

void QVLMainController::observeLegacyNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const struct {
        const char* name;
        void (QVLMainController::*handler)(const QString&);
    } legacy[] = {
        {kLegacyNextDate, &QVLMainController::old_firstScheduledDateFromMain},
        {kLegacyMainAppPath, &QVLMainController::old_launchPathFromMain},
        {kLegacyVolumeID, &QVLMainController::old_commandsWithVolumeIDFromMain},
        {kLegacyDataQuery, &QVLMainController::old_queryMuntedVolumeFromMain},
    };
    for (const auto& entry : legacy) {
        auto* receiver = new LegacyReceiver(
            [this, handler = entry.handler](const QString& text, const QString& sender) {
                if (isFromMainApplication(sender))
                    (this->*handler)(text);
            },
            this);
        bus.connect(QString(), QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                    QLatin1String(entry.name), receiver, SLOT(onSignal(QString, QDBusMessage)));
    }
}

void QVLMainController::old_firstScheduledDateFromMain(const QString& object)
{
    // "dd MM yyyy HH:mm:ss ZZZ", the zone as a numeric offset ("+0100").
    static const QRegularExpression form(
        QStringLiteral("^(\\d\\d \\d\\d \\d{4} \\d\\d:\\d\\d:\\d\\d) ([+-])(\\d\\d)(\\d\\d)$"));
    m_date = QDateTime();
    const QRegularExpressionMatch m = form.match(object.trimmed());
    if (object != QLatin1String("NONE") && m.hasMatch()) {
        const QDateTime plain = QLocale::c().toDateTime(m.captured(1), QStringLiteral("dd MM yyyy HH:mm:ss"));
        int seconds = (m.captured(3).toInt() * 60 + m.captured(4).toInt()) * 60;
        if (m.captured(2) == QLatin1String("-"))
            seconds = -seconds;
        if (plain.isValid())
            m_date = QDateTime(plain.date(), plain.time(), Qt::OffsetFromUTC, seconds).toUTC();
    }
    saveData();
}

void QVLMainController::old_launchPathFromMain(const QString& object)
{
    m_launchPath = object == QLatin1String("NONE") ? QString() : object;
    saveData();
}

void QVLMainController::old_commandsWithVolumeIDFromMain(const QString& object)
{
    if (object == QLatin1String("NONE"))
        clearVolumeIDArray();
    else if (object == QLatin1String("DONE"))
        saveData();
    else
        addVolumeID(object);
}

void QVLMainController::old_queryMuntedVolumeFromMain(const QString& object)
{
    if (object != QLatin1String("MOUNTED VOLUME") || lastMountedVolumePath().isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                                                     QLatin1String(kLegacyDataReturn));
    signal << lastMountedVolumePath();
    QDBusConnection::sessionBus().send(signal);
}

// ---- Status-bar menu actions

void QVLMainController::statusMenuStartMainApp() { startMainAppFromMenu(smtOpenMainApp); }

void QVLMainController::statusMenuStartMainAppWithPrefs() { startMainAppFromMenu(smtPreferences); }

void QVLMainController::startMainAppFromMenu(qint32 tag)
{
    m_selectedMenuItemTag = tag;
    forgetMountsOfEndedStarts();
    const bool wasRunning = isMainAppWorking();
    launchMainAppWithActivating(true);
    // A main application that runs already hears why at once, and that start is answered; a new
    // one asks. Mounts kept for a start that has not asked yet stay until it asks (they go along
    // here too: the program runs a volume's projects once per mount).
    if (wasRunning) {
        sendCMWithStartParameters();
        m_selectedMenuItemTag = smtNone;
    }
}

void QVLMainController::statusMenuScheduleEnabledToggle()
{
    if (!m_agentState.isOn(asSchedulerOn) || m_agentState.isOn(asSchedulerSuspended)) {
        m_selectedMenuItemTag = smtSchedulerResumed;
        m_agentState.setOn(asSchedulerOn);
        m_agentState.setOff(asSchedulerSuspended);
        if (m_statusMenuView)
            m_statusMenuView->validateAgentStateControls();
        if (isMainAppWorking())
            sendCMWithActiveDatas();
        saveData();
        return;
    }
    m_selectedMenuItemTag = smtSuspendDialog;
    if (m_statusMenuView)
        m_statusMenuView->showSuspendDialog();
}

void QVLMainController::SSD_OkButton(const QDateTime& scheduleResumeDate)
{
    if (scheduleResumeDate.isValid()) {
        m_agentState.setOn(asSchedulerOn | asSchedulerSuspended);
        m_agentState.setScheduleResumeDate(scheduleResumeDate);
    } else {
        m_agentState.setOff(asSchedulerOn | asSchedulerSuspended);
    }
    if (m_statusMenuView)
        m_statusMenuView->validateAgentStateControls();
    if (isMainAppWorking())
        sendCMWithActiveDatas();
    saveData();
}

void QVLMainController::showStatusMenuChanged()
{
    if (!m_statusMenuView)
        return;
    if (m_agentState.isOn(asStatusMenuOn))
        m_statusMenuView->createStatusMenu();
    else
        m_statusMenuView->removeStatusMenu();
}

#include "QVLMainControllerMessages.moc"
