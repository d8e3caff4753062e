#include "QVLMainController.h"

#include "QVLSessionLog.h"
#include "QVLStatusMenuView.h"

#include "IDiskUtil.h"
#include "LauncherAutostart.h"
#include "LauncherConnect.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MountMonitor.h"
#include "platform/Process.h"
#include "platform/ProcessWatcher.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

constexpr const char* kNextDateKey = "NextDateKey";
constexpr const char* kLaunchPathKey = "LaunchPath";
constexpr const char* kVolumeIDArrayKey = "VolumeIDArray";
constexpr const char* kAgentStateKey = "AgentState";
constexpr const char* kAgentStateModifyIntervalKey = "AgentStateModifyInterval";
constexpr const char* kScheduleResumeDateKey = "ScheduleResumeDate";

// The state of a launcher that has never heard from the main application: in use, scheduler off,
// stamped 0 so that the first state the main application sends wins.
constexpr qint32 kInitialAgentState = asAgentUsed;

QVLMainController* g_shared = nullptr;

QString dateText(const QDateTime& date) { return textFromDate(date); }

// The main application runs as a child of ours in a process group of its own, so that its end is
// seen (a pidfd) and no signal meant for the launcher reaches it; a launcher that ends leaves it
// running. It writes where the launcher writes and reads nothing.
bool startProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                  std::unique_ptr<platform::Process>* started)
{
    platform::ProcessRequest request(program, arguments);
    request.inheritEnvironment = false;
    for (const QString& name : environment.keys())
        request.environmentSet.insert(name, environment.value(name));
    request.workingDirectory = QDir::homePath();
    request.standardOutputFd = STDOUT_FILENO;
    request.standardErrorFd = STDERR_FILENO;
    platform::Process::StartError error;
    std::unique_ptr<platform::Process> process = platform::Process::start(request, &error);
    if (!process) {
        qWarning("%s", qUtf8Printable(error.text));
        return false;
    }
    *started = std::move(process);
    return true;
}

} // namespace

QVLMainController::QVLMainController(QObject* parent)
    : QVLMainController(Setup(), parent)
{
}

QVLMainController::QVLMainController(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_starter(startProgram)
{
    if (m_setup.dataFolder.isEmpty())
        m_setup.dataFolder = defaultDataFolder();
    if (m_setup.launcherBundlePath.isEmpty()) {
        QDir dir(QCoreApplication::applicationDirPath()); // <bundle>/Contents/MacOS
        dir.cdUp();
        dir.cdUp();
        m_setup.launcherBundlePath = dir.absolutePath();
    }
    if (m_setup.homeFolder.isEmpty())
        m_setup.homeFolder = QDir::homePath();
    if (m_setup.autostartFilePath.isEmpty())
        m_setup.autostartFilePath = LauncherAutostart::filePath();
    m_agentState.setModifyIntervalScheduleResumeDate(kInitialAgentState, 0.0, QDateTime());
    m_timer.setInterval(m_setup.tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &QVLMainController::timeEvent);
    QVLSessionLog::setFolder(m_setup.dataFolder);
    g_shared = this;
}

QVLMainController::~QVLMainController()
{
    if (g_shared == this)
        g_shared = nullptr;
}

QVLMainController* QVLMainController::shared() { return g_shared; }

QString QVLMainController::defaultDataFolder()
{
    const QString data = platform::UserAccount::dataHomeDirectory();
    return data.isEmpty() ? QString() : data + QStringLiteral("/MVRLauncher");
}

QString QVLMainController::storePath() const
{
    return m_setup.dataFolder.isEmpty() ? QString() : m_setup.dataFolder + QLatin1Char('/') + storeFileName();
}

// ---- Start and quit

void QVLMainController::applicationDidFinishLaunching()
{
    m_date = QDateTime();
    loadData();
    m_timer.start();

    if (m_setup.watchMounts) {
        m_mountMonitor = std::make_unique<platform::MountMonitor>();
        platform::MountReadOptions options;
        options.sizes = false;
        options.devices = false;
        m_mounts.load(options);
        QString error;
        if (m_mountMonitor->start(&error))
            connect(m_mountMonitor.get(), &platform::MountMonitor::changed, this, &QVLMainController::onMountTableChanged);
        else
            qWarning("MVRLauncher: no mount watch: %s", qUtf8Printable(error));
    }

    m_link = std::make_unique<LauncherConnect>();
    connect(m_link.get(), &LauncherConnect::messageReceivedFrom, this, &QVLMainController::launcherConnectMessageProcess);
    if (!m_link->observe())
        qWarning("MVRLauncher: cannot listen on the session bus");
    observeLegacyNotifications();

    if (isMainAppWorking())
        QVConnectMessage::messageWithSenderAndType(cmtDataRequest).send();
}

bool QVLMainController::isSessionGone() const
{
    return !LauncherConnect::isBusAvailable() || !QFileInfo(m_setup.homeFolder).isDir();
}

bool QVLMainController::applicationShouldTerminate()
{
    if (!isMyinAutostart() && !isSessionGone()) {
        m_date = QDateTime();
        saveData();
    }
    return true;
}

// ---- Store

bool QVLMainController::loadData()
{
    const QString path = storePath();
    QVariantMap store;
    QString error;
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    if (exists && platform::PropertyList::readDictionary(path, &store, &error)) {
        m_date = store.value(QLatin1String(kNextDateKey)).toDateTime();
        m_launchPath = store.value(QLatin1String(kLaunchPathKey)).toString();
        const QVariant volumes = store.value(QLatin1String(kVolumeIDArrayKey));
        if (volumes.isValid()) {
            QStringList list;
            for (const QVariant& v : volumes.toList()) {
                if (v.typeId() == QMetaType::QString)
                    list.append(v.toString());
            }
            m_volumeIDArray = list;
        } else {
            m_volumeIDArray.reset();
        }
        const QVariant value = store.value(QLatin1String(kAgentStateKey));
        const QVariant interval = store.value(QLatin1String(kAgentStateModifyIntervalKey));
        m_agentState.setModifyIntervalScheduleResumeDate(
            platform::PropertyList::isNumber(value) ? qint32(value.toLongLong()) : 0,
            platform::PropertyList::isNumber(interval) ? interval.toDouble() : 0.0,
            store.value(QLatin1String(kScheduleResumeDateKey)).toDateTime());
    } else {
        if (exists)
            qWarning("MVRLauncher: %s", qUtf8Printable(error));
        m_date = QDateTime();
        m_launchPath.clear();
        m_agentState.setModifyIntervalScheduleResumeDate(kInitialAgentState, 0.0, QDateTime());
    }
    if (m_agentState.isOn(asStatusMenuOn) && m_statusMenuView)
        m_statusMenuView->createStatusMenu();
    return true;
}

bool QVLMainController::saveData()
{
    const QString path = storePath();
    // The data folder is made when missing, never the folders above it.
    if (path.isEmpty() || (!QFileInfo(m_setup.dataFolder).isDir() && !QDir().mkdir(m_setup.dataFolder)))
        return false;
    QVariantMap store;
    if (QFileInfo::exists(path)) {
        QString error;
        if (!platform::PropertyList::readDictionary(path, &store, &error)) {
            // Never write over a store that does not read: keep it beside, dated, and start anew.
            const QString aside = path + QStringLiteral(".damaged-")
                + platform::Clock::current().now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
            qWarning("MVRLauncher: %s; kept as %s", qUtf8Printable(error), qUtf8Printable(aside));
            if (!QFile::rename(path, aside))
                return false;
            store.clear();
        }
    }
    auto setOrRemove = [&store](const char* key, const QVariant& value) {
        if (value.isValid())
            store.insert(QLatin1String(key), value);
        else
            store.remove(QLatin1String(key));
    };
    setOrRemove(kNextDateKey, m_date.isValid() ? QVariant(m_date.toUTC()) : QVariant());
    setOrRemove(kLaunchPathKey, m_launchPath.isEmpty() ? QVariant() : QVariant(m_launchPath));
    setOrRemove(kVolumeIDArrayKey,
                m_volumeIDArray && !m_volumeIDArray->isEmpty() ? QVariant(QVariantList(m_volumeIDArray->cbegin(), m_volumeIDArray->cend()))
                                                               : QVariant());
    store.insert(QLatin1String(kAgentStateKey), qint64(m_agentState.getInt()));
    store.insert(QLatin1String(kAgentStateModifyIntervalKey), m_agentState.modifyInterval());
    if (m_agentState.scheduleResumeDate().isValid())
        store.insert(QLatin1String(kScheduleResumeDateKey), m_agentState.scheduleResumeDate().toUTC());

    QString error;
    if (!platform::PropertyList::writeFile(path, store, platform::PropertyList::Format::Xml, &error)) {
        qWarning("MVRLauncher: %s", qUtf8Printable(error));
        return false;
    }
    emit dataSaved();
    return true;
}

// ---- Schedule and mounts

void QVLMainController::timeEvent()
{
    if (isSessionGone()) {
        QCoreApplication::quit();
        return;
    }
    QVLSessionLog::QVFullLog(QStringLiteral("\n\n%1\n=== Schedule processing ===\n")
                                 .arg(dateText(platform::Clock::current().now())));
    if (!m_agentState.isOn(asSchedulerOn))
        return;
    if (m_agentState.isOn(asSchedulerSuspended)) {
        if (!m_agentState.isTimeToResumeSchedile())
            return;
        schedulerStatusMenuChanged();
        if (isMainAppWorking())
            sendCMWithActiveDatas();
    }
    if (!m_date.isValid()) {
        QVLSessionLog::QVFullLogLn(QStringLiteral("Next process date is empty"));
        return;
    }
    // While the main application runs, a date that has passed waits for it to end.
    if (isTimeToProcess() && !isMainAppWorking()) {
        // This start is the schedule's: nothing chosen before speaks for it, and no mount held for
        // a program that ended without asking goes with it.
        m_selectedMenuItemTag = smtNone;
        forgetMountsOfEndedStarts();
        if (!launchMainAppWithActivating(false))
            m_date = QDateTime();
    }
}

bool QVLMainController::isTimeToProcess()
{
    const QDateTime now = platform::Clock::current().now();
    QVLSessionLog::QVFullLogLn(
        QStringLiteral("Next process date: %1,  Now date: %2").arg(dateText(m_date), dateText(now)));
    return m_date.isValid() && now > m_date;
}

void QVLMainController::onMountTableChanged()
{
    platform::MountTable now;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!now.load(options))
        return;
    const platform::MountDiff diff = platform::MountMonitor::diff(m_mounts, now);
    m_mounts = now;
    // A volume that went again is no news for the main application any more.
    for (const platform::MountInfo& removed : diff.removed)
        m_mountedVolumePaths.removeAll(removed.mountPoint);
    for (const platform::MountInfo& added : diff.added)
        system_voluemMountNotification(added.mountPoint);
}

void QVLMainController::system_voluemMountNotification(const QString& mountPath)
{
    if (isSessionGone()) {
        QCoreApplication::quit();
        return;
    }
    if (!m_agentState.isOn(asSchedulerOn) || m_agentState.isOn(asSchedulerSuspended))
        return;
    if (!m_volumeIDArray || m_volumeIDArray->isEmpty() || mountPath.isEmpty())
        return;
    IDiskUtil disk;
    if (!disk.getDiskInfo(mountPath))
        return;
    const QString uuid = disk.volumeUUID();
    if (uuid.isEmpty() || !m_volumeIDArray->contains(uuid))
        return;
    // A main application that runs and has asked why it was started sees the mount itself and
    // never asks again (this start only hands over): the path would wait for a later start and run
    // the disk's projects again then. One that is starting, or has not asked yet, may have begun
    // to watch only after this mount: it hears of every such mount when it asks.
    forgetMountsOfEndedStarts();
    const bool running = isMainAppWorking();
    if (!running)
        m_startUnasked = false;
    if (!running || m_startUnasked)
        keepMountedVolume(mountPath);
    QVLSessionLog::QVFullLogLn(QStringLiteral("Watched volume mounted: \"%1\"").arg(mountPath));
    if (!launchMainAppWithActivating(false))
        qWarning("Error: Can't launch \"%s\"", qUtf8Printable(mainAppPath()));
}

void QVLMainController::keepMountedVolume(const QString& mountPath)
{
    m_mountedVolumePaths.removeAll(mountPath);
    m_mountedVolumePaths.append(mountPath);
}

void QVLMainController::watchStartedProgram(std::unique_ptr<platform::Process> process, bool holdsMounts)
{
    auto* watcher = new platform::ProcessWatcher(std::move(process), platform::ProcessWatcher::Output::LeaveAlone);
    connect(watcher, &platform::ProcessWatcher::finished, this, [this, watcher] { startedProgramEnded(watcher); });
    m_startedPrograms.push_back({std::unique_ptr<platform::ProcessWatcher>(watcher), holdsMounts});
}

void QVLMainController::startedProgramEnded(platform::ProcessWatcher* watcher)
{
    // Still counted among the ended ones while the held mounts are weighed, then let go.
    forgetMountsOfEndedStarts();
    for (auto it = m_startedPrograms.begin(); it != m_startedPrograms.end(); ++it) {
        if (it->watcher.get() == watcher) {
            it->watcher.release()->deleteLater();
            m_startedPrograms.erase(it);
            break;
        }
    }
}

void QVLMainController::forgetMountsOfEndedStarts()
{
    if (!m_startUnasked)
        return;
    bool holders = false;
    for (const StartedProgram& started : m_startedPrograms) {
        if (!started.holdsMounts)
            continue;
        holders = true;
        if (!started.watcher->process()->tryWait().hasEnded())
            return;
    }
    // A start that the launcher cannot watch keeps what it holds until someone asks.
    if (!holders)
        return;
    for (StartedProgram& started : m_startedPrograms)
        started.holdsMounts = false;
    m_startUnasked = false;
    if (!m_mountedVolumePaths.isEmpty())
        QVLSessionLog::QVFullLogLn(QStringLiteral("Main App ended without asking why it was started; mounts dropped: %1")
                                       .arg(m_mountedVolumePaths.join(QStringLiteral(", "))));
    m_mountedVolumePaths.clear();
}

void QVLMainController::setLastMountedVolumePath(const QString& path)
{
    m_mountedVolumePaths.clear();
    if (!path.isEmpty())
        m_mountedVolumePaths.append(path);
}

// ---- The main application

bool QVLMainController::isMainAppWorking() const
{
    const bool working = m_mainAppWorkingProbe
        ? m_mainAppWorkingProbe()
        : !LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty();
    QVLSessionLog::QVFullLogLn(QStringLiteral("Main App is running: %1").arg(working ? "YES" : "NO"));
    return working;
}

QString QVLMainController::mainAppPath() const
{
    // <app>/Contents/Library/LoginItems/MVRLauncher.app: four folders up. The launch path that the
    // main application reports is kept in the store, but never started: only our own bundle is.
    QString path = QDir::cleanPath(m_setup.launcherBundlePath);
    for (int i = 0; i < 4; ++i)
        path = QFileInfo(path).path();
    return path;
}

bool QVLMainController::launchMainAppWithActivating(bool activate)
{
    // A start, whatever its reason, uses up the pending scheduled date.
    m_date = QDateTime();
    saveData();

    const QString path = mainAppPath();
    QVLSessionLog::QVFullLogLn(QStringLiteral("Main App \"%1\" try to start...").arg(path));
    const platform::Bundle bundle(path);
    const QString executableName = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleExecutable")).toString();
    const QString program = bundle.executablePath();
    QStringList arguments{QStringLiteral("launcher")};
    if (!activate)
        arguments.append(QStringLiteral("minimize"));
    // A start while the program runs only hands over to it, and nobody asks.
    const bool runningBefore = isMainAppWorking();
    bool started = false;
    std::unique_ptr<platform::Process> process;
    if (bundle.isValid() && !executableName.isEmpty() && !executableName.contains(QLatin1Char('/'))
        && QFileInfo(program).isExecutable()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // How the main application knows that the launcher started it.
        environment.insert(QStringLiteral("XPC_SERVICE_NAME"),
                           QStringLiteral("com.apple.xpc.launchd.oneshot.") + bundle.bundleIdentifier());
        started = m_starter(program, arguments, environment, &process);
    }
    if (started) {
        if (!runningBefore)
            m_startUnasked = true;
        // A start while the program runs hands over and ends: the held mounts are not its.
        if (process)
            watchStartedProgram(std::move(process), !runningBefore);
        QVLSessionLog::QVFullLogLn(QStringLiteral("Main App started"));
        return true;
    }
    qWarning("Error: Can't launch \"%s\"", qUtf8Printable(path));
    QVLSessionLog::QVFullLogLn(QStringLiteral("Main App not started"));
    return false;
}

bool QVLMainController::isMyinAutostart() const { return LauncherAutostart::isEnabled(m_setup.autostartFilePath); }

QString QVLMainController::bundleVersionText() const
{
    return platform::Bundle(m_setup.launcherBundlePath).objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
}

double QVLMainController::bundleBuild() const
{
    bool ok = false;
    const double build = bundleVersionText().toDouble(&ok);
    return ok ? build : 0.0;
}

// ---- Fields

void QVLMainController::clearVolumeIDArray()
{
    if (m_volumeIDArray)
        m_volumeIDArray->clear();
}

void QVLMainController::addVolumeID(const QString& volumeID)
{
    if (volumeID.isEmpty())
        return;
    if (!m_volumeIDArray)
        m_volumeIDArray = QStringList();
    m_volumeIDArray->append(volumeID);
}
