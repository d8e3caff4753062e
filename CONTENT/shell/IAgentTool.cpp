/*
 * Keeps the launcher, a separate process known by its session bus name, registered at login,
 * running and informed. Whoever owns that name counts as the running launcher. Incoming text
 * passes the sender check in connectMessageProcess; a build reply then ends the wait in
 * getLauncherBuild, and other messages go to hubConnectMessageProcess. Launch data leaves by a
 * timer or by prepareDataForNextScheduleProcess, and both record what was sent and to which owner.
 * The receiver must be set up before a reply can be heard. Some calls wait in a nested event loop,
 * so other events can run before they return.
 */
#include "IAgentTool.h"

#include "IMainArchiveLink.h"
#include "IMainSynchronLink.h"
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "LauncherAutostart.h"
#include "LauncherConnect.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

double g_launcherBuildNumber = 0;

namespace {

IAgentTool* g_shared = nullptr;

const QString kLauncherBusName = QLatin1String(kQVLauncherBusName);

// The version this program writes as "LastWorkingVersionID" once it has run.
const QString kNormalVersionID = QStringLiteral("QV3_NORMAL_PRO");

// The login item of this program's user (its home is MV_HOME when that is set).
QString autostartPath()
{
    const QString config = IPathUtil::configHomeDirectory();
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/autostart/") + QLatin1String(kQVLauncherBusName) + QStringLiteral(".desktop");
}

// Signals the process behind a pid only while it is still the one that owns the bus name: the pid is
// pinned with a pidfd first, then the owner is asked again.
bool signalBusNameOwner(const QString& busName, int signalNumber)
{
    qint64 pid = 0;
    qint64 uid = -1;
    if (!LauncherConnect::nameOwnerProcess(busName, &pid, &uid))
        return false;
    // The signal goes only to a process of the same user; uid starts at -1, which does not match a
    // real user if it is left unset.
    if (uid != qint64(::getuid())) {
        qWarning("The launcher's bus name is owned by user %lld, not by us: left alone", static_cast<long long>(uid));
        return false;
    }
    // The raw system call returns a descriptor that stays tied to this one process, so a pid
    // reused later cannot receive the signal.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0)
        return false;
    qint64 again = 0;
    bool sent = false;
    // If the name was owned by pid 640 at first and by pid 812 now, nothing is sent and the result
    // is false.
    if (LauncherConnect::nameOwnerProcess(busName, &again, nullptr) && again == pid)
        sent = ::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace

IAgentTool::IAgentTool(QObject* parent)
    : QObject(parent)
{
    // This only sets the period of 30 seconds. The timer starts in setConnectMessageReceiver, so
    // nothing is sent by it before the messages are connected.
    m_launchDataCheck.setInterval(30000);
    connect(&m_launchDataCheck, &QTimer::timeout, this, &IAgentTool::sendLaunchDataIfChanged);
    g_shared = this;
}

IAgentTool::~IAgentTool()
{
    // A later instance may have taken over g_shared; the pointer is cleared only if it still names
    // this object.
    if (g_shared == this)
        g_shared = nullptr;
}

IAgentTool* IAgentTool::shared()
{
    // The constructor stores the new object in g_shared, so the result of new is not needed. The
    // application object becomes its parent and deletes it, which is why it should exist before
    // the first call.
    if (!g_shared)
        new IAgentTool(QCoreApplication::instance());
    return g_shared;
}

// ---- Where things are

QString IAgentTool::mainAppPath() const
{
    // The path is looked up once and kept; launcherPath, ownBuild and the launch data build on the
    // same value.
    if (m_mainAppPath.isEmpty())
        m_mainAppPath = platform::Bundle::main().bundlePath();
    return m_mainAppPath;
}

QString IAgentTool::launcherPath() const
{
    return platform::Bundle(mainAppPath()).loginItemsPath() + QLatin1Char('/') + launcherName();
}

QString IAgentTool::launcherExecutable() const { return platform::Bundle(launcherPath()).executablePath(); }

double IAgentTool::ownBuild() const
{
    bool ok = false;
    const double build =
        platform::Bundle(mainAppPath()).objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString().toDouble(&ok);
    // A missing or non-numeric CFBundleVersion gives 0, which validateLauncher then compares like
    // any other build.
    return ok ? build : 0.0;
}

// ---- The launcher as a process

bool IAgentTool::isAgentWorking() const { return !LauncherConnect::nameOwner(kLauncherBusName).isEmpty(); }

bool IAgentTool::getAutostart() const { return LauncherAutostart::isEnabled(autostartPath()); }

// Turns the login item and the running process on or off together. Enabling starts the launcher
// only if none owns the bus name, and disabling also ends the running one. The result is true only
// if each step that was needed succeeded.
bool IAgentTool::setStartAtLoginEnabled(const QString& bundlePath, bool enabled)
{
    bool ok = false;
    QString error;
    if (enabled) {
        const QString executable = platform::Bundle(bundlePath).executablePath();
        // The executable is tested first, so no login item is written for a file that cannot be
        // run.
        ok = QFileInfo(executable).isExecutable() && LauncherAutostart::enable(executable, &error, autostartPath());
        // Registering the login item starts the launcher, as logging in would: in this program's
        // home and folders, holding none of this program's channels.
        if (ok && !isAgentWorking()) {
            QProcess process;
            process.setProgram(executable);
            // The child starts from a copy of this program's environment. The home and folder
            // variables are set explicitly, so that it looks for its files in the same places as
            // this program.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("XPC_SERVICE_NAME"));
            environment.insert(QStringLiteral("HOME"), IPathUtil::realHomeDirectory());
            environment.insert(QStringLiteral("XDG_DATA_HOME"), IPathUtil::dataHomeDirectory());
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), IPathUtil::configHomeDirectory());
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(IPathUtil::realHomeDirectory());
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            // Detached, the launcher outlives both the local QProcess object and this program.
            ok = process.startDetached();
        }
    } else {
        ok = LauncherAutostart::disable(&error, autostartPath());
        // killAgent stands on the left of && so that it runs even when removing the login item
        // failed; the other order would leave the process running in that case.
        if (isAgentWorking())
            ok = killAgent() && ok;
    }
    if (!ok && g_fullLogDebug.load())
        QVFullLog(enabled ? "Launcher %@ installation error." : "Launcher %@ removing error.", launcherIdentifier());
    return ok;
}

void IAgentTool::setAgentAutostart(bool enabled) { setStartAtLoginEnabled(workingAgentPath(), enabled); }

// Asks the launcher to end with SIGTERM and waits up to 5 seconds for its bus name to go. A false
// result means that no signal was sent or that the name was still owned at the end.
bool IAgentTool::killAgent()
{
    if (!signalBusNameOwner(kLauncherBusName, SIGTERM))
        return false;
    return waitForNameReleased(kLauncherBusName, 5000);
}

bool IAgentTool::waitForNameReleased(const QString& busName, int limitMs) const
{
    if (LauncherConnect::nameOwner(busName).isEmpty())
        return true;
    // The watcher is created before the owner is asked again. A release before that question is
    // seen by the question, and a later one by the watcher, so the full time limit is not spent on
    // a name that is already free.
    QDBusServiceWatcher watcher(busName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    // The loop is the context object of the timer, so a timeout that comes after this method has
    // returned is dropped.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    // The name may have gone between the first question and the watch.
    if (!LauncherConnect::nameOwner(busName).isEmpty())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The owner is asked once more because the loop ends in the same way on release and on
    // timeout.
    return LauncherConnect::nameOwner(busName).isEmpty();
}

// There are three kinds of result: -1 when no launcher runs, no value when the request could not
// be sent or no answer came in time, and otherwise the build the launcher reported. Callers must
// keep the first two apart from a real build.
std::optional<double> IAgentTool::getLauncherBuild()
{
    if (!isAgentWorking())
        return -1.0;
    if (!m_link)
        setConnectMessageReceiver();
    g_launcherBuildNumber = 0;
    // Both values are reset before the request goes out, so an answer to an earlier request cannot
    // be taken for this one. The flag is needed besides the number because a reply without a build
    // is stored as 0.
    m_buildReplied = false;
    if (!QVConnectMessage::messageWithSenderAndType(cmtBuildRequest).send())
        return std::nullopt;
    QEventLoop loop;
    connect(this, &IAgentTool::buildReplyReceived, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_buildReplyWaitMs, &loop, &QEventLoop::quit);
    // connectMessageProcess sets the number and the flag and emits the signal that ends this loop.
    // User input is held back meanwhile, but timers and other messages are still handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!m_buildReplied)
        return std::nullopt;
    return g_launcherBuildNumber;
}

// ---- IMainLauncherLink

void IAgentTool::setConnectMessageReceiver()
{
    // A second call changes nothing, so callers need not know whether the link exists; connecting
    // twice would process each message twice.
    if (m_link)
        return;
    m_link = std::make_unique<LauncherConnect>();
    connect(m_link.get(), &LauncherConnect::messageReceivedFrom, this, &IAgentTool::connectMessageProcess);
    if (!m_link->observe())
        qWarning("The launcher's messages cannot be received: no session bus");
    // An interval of 0 or less means that the periodic check is switched off, so the timer is left
    // alone.
    if (m_launchDataCheck.interval() > 0)
        m_launchDataCheck.start();
}

void IAgentTool::validateLauncher()
{
    if (!isAgentWorking())
        return;
    const std::optional<double> build = getLauncherBuild();
    // A launcher of another build is restarted from this bundle; one that did not answer is left as
    // it is (a busy launcher is not a different one).
    if (build && *build >= 0 && *build != ownBuild()) {
        // Switching off waits for the bus name to be released, and switching on starts a process
        // only when the name is free; this order is what replaces the old process. Example: own
        // build 120 and reported build 118 lead to a restart, while 120 and 120 lead to the data
        // request below.
        setAgentAutostart(false);
        setAgentAutostart(true);
        return;
    }
    QVConnectMessage::messageWithSenderAndType(cmtDataRequest).send();
}

void IAgentTool::sendStartParamsRequest() { QVConnectMessage::messageWithSenderAndType(cmtStartParamsRequest).send(); }

// Brings the launcher and the stored state into line. If the last stored version is not this one,
// the scheduler and status menu are switched on and the launcher is treated as in use. A launcher
// in use is then registered or started if either is lacking, and at the end the state follows what
// was really achieved.
void IAgentTool::invalidateLauncher()
{
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    QVAgentState& state = container.agentState();
    bool inUse = state.isOn(asAgentUsed);
    const bool running = isAgentWorking();
    // Read before anything is changed, so it tells how the login item stood on entry;
    // m_useAgentOnPoshatoc below holds the same answer afterwards.
    m_agentInAutostartOnPoshatoc = getAutostart();
    if (container.lastPrefVersionID() != kNormalVersionID) {
        // The window is shown here only when the launcher neither started this program nor is
        // running.
        if (!g_startedByLauncher.load() && !running)
            MainWndController::shared()->mainWindowShow();
        state.setOn(asSchedulerOn);
        state.setOn(asStatusMenuOn);
        inUse = true;
    }
    if (inUse && (!m_agentInAutostartOnPoshatoc || !running))
        setAgentAutostart(true);
    m_useAgentOnPoshatoc = getAutostart();
    // Without a login item both features are marked off, even if they were switched on a few lines
    // above.
    if (!m_useAgentOnPoshatoc) {
        state.setOff(asSchedulerOn);
        state.setOff(asStatusMenuOn);
    }
}

void IAgentTool::sendCMWithActiveDatas()
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    message.setAgentState(CBackupContainer::m_globalBackupContainer.agentState());
    message.send();
}

IAgentTool::LaunchData IAgentTool::currentLaunchData() const
{
    LaunchData data;
    MainWndController* hub = MainWndController::shared();
    data.firstDate = hub->nextGlobalProcessDate();
    data.volumes = hub->watchedVolumeUUIDs();
    return data;
}

QVConnectMessage IAgentTool::launchDataMessage(const LaunchData& data) const
{
    // An empty volume list or an invalid date is left out of the message instead of being sent as
    // an empty value; the program's path is always included.
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    if (!data.volumes.isEmpty())
        message.setArrayForKey(QVariantList(data.volumes.cbegin(), data.volumes.cend()),
                               QLatin1String(cnsConnectStartOnMountVolumeIdArray));
    if (data.firstDate.isValid())
        message.setDateForKey(data.firstDate, QLatin1String(cnsConnectFirstProcessDate));
    message.setStringForKey(mainAppPath(), QLatin1String(cnsConnectMainAppWorkingPath));
    return message;
}

QVConnectMessage IAgentTool::launchDataMessage() const { return launchDataMessage(currentLaunchData()); }

void IAgentTool::setLaunchDataCheckInterval(int milliseconds)
{
    // Before the link exists only the interval is stored, and setConnectMessageReceiver starts the
    // timer with it. A value of 0 or less stops the timer at once.
    m_launchDataCheck.setInterval(milliseconds);
    if (milliseconds <= 0)
        m_launchDataCheck.stop();
    else if (m_link)
        m_launchDataCheck.start();
}

// Called by the timer. It sends only if the data differs from the last successful send or the bus
// name has a new owner, and returns true only when a message went out.
bool IAgentTool::sendLaunchDataIfChanged()
{
    if (g_appClosing.load() || !CBackupContainer::m_globalBackupContainer.agentState().isOn(asAgentUsed))
        return false;
    const QString owner = LauncherConnect::nameOwner(kLauncherBusName);
    if (owner.isEmpty())
        return false;
    const LaunchData data = currentLaunchData();
    // A launcher that started since the last send has not heard it yet.
    if (m_lastLaunchDataSent && *m_lastLaunchDataSent == data && owner == m_lastLauncherOwner)
        return false;
    // After a failed send the remembered data stays as it was, so the next tick tries again.
    if (!launchDataMessage(data).send())
        return false;
    m_lastLaunchDataSent = data;
    m_lastLauncherOwner = owner;
    return true;
}

// Writes the next date of each kind of project to the log and sends the launcher the earliest one.
// The log lines are written even when no launcher runs; nothing at all happens while the launcher
// is not in use.
void IAgentTool::prepareDataForNextScheduleProcess()
{
    if (!CBackupContainer::m_globalBackupContainer.agentState().isOn(asAgentUsed))
        return;
    MainWndController* hub = MainWndController::shared();
    const QDateTime synchronize = hub->synchronLink()
        ? hub->synchronLink()->getFirstNextDateByType(IMainSynchronLink::stSynchron)
        : QDateTime();
    const QDateTime clone =
        hub->synchronLink() ? hub->synchronLink()->getFirstNextDateByType(IMainSynchronLink::stClone) : QDateTime();
    const QDateTime archive = hub->archiveLink() ? hub->archiveLink()->getFirstNextDate() : QDateTime();
    const QDateTime backup = IBackup3Container::shared() ? IBackup3Container::shared()->getFirstNextDate() : QDateTime();
    auto text = [](const QDateTime& date) {
        const QString s = ICommon::generalStringFromDateTime(date);
        return s.isEmpty() ? QStringLiteral("never") : s;
    };
    QDateTime earliest;
    for (const QDateTime& d : {synchronize, clone, archive, backup}) {
        // Invalid dates are skipped, since they stand for "nothing planned". With clone at 10:00,
        // backup at 09:00 and the other two invalid, the result is 09:00; with four invalid dates
        // it stays invalid and is logged as "never".
        if (d.isValid() && (!earliest.isValid() || d < earliest))
            earliest = d;
    }
    const auto line = [hub](const QString& s) { hub->sendTextInfo(s, 1, tpUtilOriginal, nullptr); };
    line(QStringLiteral("Next schedule dates:"));
    line(QStringLiteral("\tsynchronize:\t%1").arg(text(synchronize)));
    line(QStringLiteral("\tclone:\t\t%1").arg(text(clone)));
    line(QStringLiteral("\tarchive:\t%1").arg(text(archive)));
    line(QStringLiteral("\tbackup:\t\t%1\n").arg(text(backup)));
    line(QStringLiteral("Date for autostart:\t%1").arg(text(earliest)));

    if (!isAgentWorking())
        return;
    LaunchData data = currentLaunchData();
    data.firstDate = earliest;
    // Data and owner are recorded only after a successful send, so that the timer does not repeat
    // the same data to the same launcher.
    if (launchDataMessage(data).send()) {
        m_lastLaunchDataSent = data;
        m_lastLauncherOwner = LauncherConnect::nameOwner(kLauncherBusName);
    }
}

// ---- Messages

void IAgentTool::connectMessageProcess(const QString& text, const QString& sender)
{
    // The cat tool talks to the archive runner over a private channel, never over the bus.
    if (text.startsWith(QLatin1String("qv3_cat::")))
        return;
    // Only the current owner of the launcher's bus name is listened to; text from another sender
    // on the bus is dropped before it is parsed.
    if (!LauncherConnect::isSentByOwnerOf(sender, kLauncherBusName))
        return;
    const QVConnectMessage message = QVConnectMessage::messageWithString(text);
    if (!message.isAcceptedByMainApplication())
        return;
    // Build replies stop here, because getLauncherBuild may be waiting for the signal. The number
    // and the flag are set before the signal, as the waiting code reads them once its loop ends.
    if (message.type() == cmtBuildReply) {
        g_launcherBuildNumber = message.floatForKeyDefault(QLatin1String(cnsConnectBuild), 0);
        m_buildReplied = true;
        emit buildReplyReceived(g_launcherBuildNumber);
        return;
    }
    hubConnectMessageProcess(message);
}

// Opens the preferences at once when the start-up is over, otherwise one time after
// startUpFinished. The callback must be set when this is called, as the direct path does not test
// it; the delayed path tests it again because it may have changed by then.
void IAgentTool::showPreferencesAfterStartUp(MainWndController* hub)
{
    if (!hub->isStartingUp()) {
        showPreferences();
        return;
    }
    // The launcher's answer can arrive in an event pass of the start-up. A dialog opened there would
    // hold the start-up open, and with it a termination that waits for its end (a logout): it opens
    // after the start-up, in a turn of its own, unless the program is quitting by then.
    connect(
        hub, &MainWndController::startUpFinished, this,
        [this] {
            if (!g_appClosing.load() && showPreferences)
                showPreferences();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// Answers a data request with the current state, and takes the agent state from active data and
// start parameters. Only start parameters go on to the second half, which starts projects for
// mounted volumes and handles the choice made in the status menu.
void IAgentTool::hubConnectMessageProcess(const QVConnectMessage& message)
{
    if (!message.isAcceptedByMainApplication())
        return;
    const qint64 type = message.type();
    if (type == cmtDataRequest) {
        sendCMWithActiveDatas();
        return;
    }
    if (type != cmtActiveData && type != cmtStartParams)
        return;

    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    QVAgentState incoming = QVAgentState::agentState();
    if (message.getAgentStateTo(&incoming)) {
        // The state with the higher modifyInterval wins, and a tie goes to the launcher: with 100
        // here, an incoming 100 is taken over, while an incoming 99 is answered with our own state
        // so that the launcher can catch up.
        if (incoming.modifyInterval() >= container.agentState().modifyInterval()) {
            container.setAgentState(incoming);
            // The new state is already in the container when the hub reacts to it, and it is saved
            // after that.
            MainWndController::shared()->generalValidateSheduleSuspender();
            container.savePreferences();
        } else {
            sendCMWithActiveDatas();
        }
    }
    if (type != cmtStartParams)
        return;

    MainWndController* hub = MainWndController::shared();
    const qint64 reason = message.intForKeyDefault(QLatin1String(cnsConnectLaunchingReason), 0);
    // Every watched volume mounted for this start; a launcher of an older build names only one.
    QStringList mounted;
    // Entries that are not strings, empty paths and repeats are skipped, so a volume is passed on
    // once even if the launcher names it twice.
    for (const QVariant& path : message.arrayForKey(QLatin1String(cnsConnectMountedVolumes)).toList()) {
        if (path.typeId() == QMetaType::QString && !path.toString().isEmpty() && !mounted.contains(path.toString()))
            mounted.append(path.toString());
    }
    // The single volume is added only if the list lacks it, so a launcher that sends both does not
    // have the same volume handled twice.
    if (reason == lrVolumeMount) {
        const QString volume = message.stringForKeyDefault(QLatin1String(cnsConnectLastMountedVolume), QString());
        if (!volume.isEmpty() && !mounted.contains(volume))
            mounted.append(volume);
    }
    // This does not depend on the launch reason: volumes in the list are handled even when the
    // status menu caused the start.
    if (!mounted.isEmpty())
        hub->startProjectsForLauncherMounts(mounted);
    switch (reason) {
    case lrStatusMenu: {
        const qint64 tag = message.intForKeyDefault(QLatin1String(cnsConnectStatusMenuSelectedItemTag), 0);
        // Tags 3 and 4 both bring up the main window, and 4 also opens the preferences. Other
        // tags, including the default 0, do nothing here.
        if (tag == 3 || tag == 4) {
            // Cleared because the user has now asked for the window, so the program no longer
            // counts as started in the background by the launcher.
            g_startedByLauncher = false;
            hub->mainWindowShow();
            if (tag == 4 && showPreferences)
                showPreferencesAfterStartUp(hub);
        }
        break;
    }
    default:
        break;
    }
}
