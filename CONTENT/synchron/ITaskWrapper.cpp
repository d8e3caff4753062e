#include "ITaskWrapper.h"

#include "ICommon.h"
#include "IDiskUtil.h"
#include "IProcController.h"
#include "ISynchron.h"
#include "ISynchronProcController.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"
#include "RsyncOutput.h"

#include "platform/Bundle.h"
#include "platform/MountTable.h"
#include "platform/Process.h"
#include "platform/ProcessWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

ITaskWrapper::ITaskWrapper(ITaskWrapperController* runController, const QStringList& command, qint64 taskToolCode,
                           qint64 taskToolCodeAll, qint64 generalTaskCode, QObject* parent)
    : QObject(parent)
    , controller(runController)
    , arguments(command)
    , m_taskToolCode(taskToolCode)
    , m_taskToolCodeAll(taskToolCodeAll)
    , m_generalTaskCode(generalTaskCode)
{
}

ITaskWrapper::~ITaskWrapper()
{
    delete m_watcher;
}

std::unique_ptr<ITaskWrapperRunner> ITaskWrapper::makeCloneTask(ISynchronProcController* controller,
                                                                const QStringList& arguments, qint64 generalTaskCode)
{
    auto task = std::make_unique<ITaskWrapper>(controller, arguments, 5, 6, generalTaskCode);
    task->setProject(controller ? controller->synchron() : nullptr);
    return task;
}

qint64 ITaskWrapper::processId() const
{
    return m_tool ? qint64(m_tool->pid()) : 0;
}

bool ITaskWrapper::terminateProcess()
{
    m_terminateByUser = true;
    if (m_tool && !m_tool->isReaped()) {
        // The end follows from the step's end, once its output is read.
        if (!_project || !_project->killProcInSystem())
            m_tool->terminate();
        return true;
    }
    stopProcess();
    return true;
}

QString ITaskWrapper::getAPFSPreparer() const
{
    const QString path = m_preparerPath.isEmpty()
        ? platform::Bundle::main().resourcePath() + QStringLiteral("/qv3_apfs_preparer")
        : m_preparerPath;
    return QFileInfo(path).isExecutable() ? path : QString();
}

void ITaskWrapper::send(const QString& text, qint64 options)
{
    if (_project)
        _project->processMessageOptionsSender(text, options, _project);
}

bool ITaskWrapper::isExpectedTarget(const QString& target, QString* why) const
{
    const ILocationPtr location = _project ? _project->secondLocation() : ILocationPtr();
    const QString mountPoint = location ? location->getMountPoint() : QString();
    const QString uuid = location ? location->getVolumeUUID() : QString();
    const QString cleanTarget = QDir::cleanPath(target);
    const QFileInfo info(cleanTarget);
    if (target.isEmpty() || !info.exists() || !info.isDir()) {
        *why = QVFormat(QStringLiteral("The target \"%@\" does not exist."), target);
        return false;
    }
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    if (mountPoint.isEmpty() || !table.load(options)) {
        *why = QVFormat(QStringLiteral("The target \"%@\" has no volume to check."), target);
        return false;
    }
    // An empty mount-point folder must never fill the disk below it.
    const std::optional<platform::MountInfo> mount = table.findContaining(cleanTarget);
    if (!mount || mount->mountPoint != QDir::cleanPath(mountPoint) || mount->mountPoint == QLatin1String("/")) {
        *why = QVFormat(QStringLiteral("The target volume is not mounted at \"%@\"."), mountPoint);
        return false;
    }
    if (!uuid.isEmpty() && mount->uuid.compare(uuid, Qt::CaseInsensitive) != 0) {
        *why = QVFormat(QStringLiteral("The volume at \"%@\" is not the target volume."), mountPoint);
        return false;
    }
    return true;
}

bool ITaskWrapper::startProcess()
{
    if (controller)
        controller->processStarted();
    m_terminateByUser = false;
    m_taskStoped = true;
    if (m_generalTaskCode == GTC_CLONING || m_generalTaskCode == GTC_BOOTABLE_CLONING)
        startCloning();
    return false;
}

void ITaskWrapper::startCloning()
{
    m_terminateByUser = false;
    m_terminateByBootClodePreparing = false;
    const QString target = arguments.value(arguments.size() - 1);
    const QString source = arguments.value(arguments.size() - 2);
    QString why;
    if (arguments.size() < 3 || !isExpectedTarget(target, &why)) {
        // Refused before anything is written.
        m_terminateByUser = true;
        send(why.isEmpty() ? QStringLiteral("The clone has no target.") : why, kOptRunLogWindowNow);
        if (controller)
            controller->setProcessStatus(controller->processStatus() | wesErrors);
        stopProcess();
        return;
    }
    // Spotlight indexing needs nothing here.
    if (m_generalTaskCode == GTC_BOOTABLE_CLONING) {
        const QString preparer = getAPFSPreparer();
        const bool apfs = _project && _project->sourceFileSystemTypeForPass(0) == QLatin1String("apfs")
            && _project->destFileSystemTypeForPass(0) == QLatin1String("apfs");
        if (apfs && !preparer.isEmpty()) {
            if (!startTool({preparer, source, target}, Step::Preparer)) {
                m_terminateByUser = true;
                send(QStringLiteral("qv3_apfs_preparer starting error! "), kOptBytesRunLogWindowNow);
                if (controller)
                    controller->setProcessStatus(wesTerminateByUser);
                stopProcess();
            }
            return; // the run goes on when the preparer's output ends
        }
    }
    afterPreparer();
}

void ITaskWrapper::afterPreparer()
{
    if (m_terminateByUser) {
        if (controller)
            controller->setProcessStatus(wesTerminateByUser);
        stopProcess();
        return;
    }
    if (m_generalTaskCode == GTC_BOOTABLE_CLONING) {
        // Neither vsdbutil nor bless exist on this system.
        m_terminateByBootClodePreparing = true;
        send(QStringLiteral("Warning: Utility vsdbutil couldn't start. Clone will not be bootable."), kOptRunFullLogNow);
        send(QStringLiteral("Warning: Utility bless couldn't start. Clone will not be bootable."), kOptRunFullLogNow);
    }
    startCopy();
}

void ITaskWrapper::startCopy()
{
    const quint64 status = controller ? controller->processStatus() : 0;
    if (status & (wesErrors | wesTerminateByUser)) {
        stopProcess();
        return;
    }
    if (!startTool(arguments, Step::Copy)) {
        m_taskStoped = true;
        m_terminateByUser = true;
        if (_project)
            _project->sendTextInfoTypeTargetSender(QStringLiteral("RSYNC starting Error! "), 1, tpLog, nullptr);
        stopProcess();
        return;
    }
    m_copying = true;
}

bool ITaskWrapper::startTool(const QStringList& command, Step step)
{
    // The output and the error output apart: the clone parser's rules read only the tools'
    // diagnostics, never a name of the file list.
    std::unique_ptr<platform::Process> process;
    if (IProcController::executeRootedToolArguments(command, IProcController::RootedStreams::Separate, &process)
            != kRootedToolStarted
        || !process)
        return false;
    // A step that ended (the preparer) may still be inside its watcher's signal: let both go later.
    if (m_watcher) {
        m_watcher->deleteLater();
        m_watcher = nullptr;
        m_endedTool = m_tool;
    }
    m_tool = std::move(process);
    if (_project)
        _project->setWorkingProcess(m_tool);
    m_step = step;
    m_taskOutputToolCode = m_taskToolCode;
    m_taskStoped = false;
    // Chunks as they come, then the end once all output was read.
    m_watcher = new platform::ProcessWatcher(m_tool.get(), platform::ProcessWatcher::Output::Read);
    connect(m_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this, [this](const QByteArray& chunk) {
        if (controller)
            controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, m_taskOutputToolCode, false,
                                                                       m_generalTaskCode);
    });
    connect(m_watcher, &platform::ProcessWatcher::readyReadStandardError, this, [this](const QByteArray& chunk) {
        if (controller)
            controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, m_taskOutputToolCode, true,
                                                                       m_generalTaskCode);
    });
    connect(m_watcher, &platform::ProcessWatcher::finished, this, &ITaskWrapper::toolEnded);
    return true;
}

void ITaskWrapper::toolEnded(const platform::ProcessResult& result)
{
    const Step step = m_step;
    m_step = Step::None;
    if (step == Step::Preparer) {
        afterPreparer();
        return;
    }
    m_taskStoped = true;
    m_copying = false;
    // rsync's exit counts as its lines do: a copy killed or ended with an error is no success,
    // whatever it printed. A stop is the user's and says nothing about the copy.
    if (!m_terminateByUser && controller) {
        qint32 bits = 0;
        quint64 accumulator = 0;
        RsyncOutput::exitStatusBits(result, &bits, &accumulator);
        if (bits)
            controller->setProcessStatus(controller->processStatus() | quint64(bits));
    }
    // The copy's own children may outlive its leader, killed as it was, and go on writing into the
    // target: the run ends only once the whole group has gone. Its tools run rooted unless we are root.
    const pid_t group = m_tool ? m_tool->processGroup() : 0;
    if (m_groupEnd.waitFor(group, ::geteuid() != 0, [this] { stopProcess(); }))
        return;
    stopProcess();
}

void ITaskWrapper::stopProcess()
{
    if (m_stopProcessFlag)
        return;
    m_stopProcessFlag = true;
    m_copying = false;
    const quint64 status = controller ? controller->processStatus() : 0;
    const QString target = arguments.value(arguments.size() - 1);
    // The dyld cache exists only on systems that carry one; none here.
    if (!(status & (wesErrors | wesFatalErrors | wesTerminateByUser)) && IDiskUtil::systemVersionForMountPoint(target) >= 101300
        && ICommon::systemVersion() >= 101200)
        send(QStringLiteral("Dyld's shared cache updating is not available on this system."), kOptRunLogWindowNow);
    if (_project)
        _project->doAutoUnmount();
    // The controller ends the run and may delete us: never from inside a start or a watcher's signal.
    QTimer::singleShot(0, this, &ITaskWrapper::tellFinished);
}

void ITaskWrapper::tellFinished()
{
    if (m_finishedTold)
        return;
    m_finishedTold = true;
    emit finished();
    if (controller)
        controller->processFinished();
}
