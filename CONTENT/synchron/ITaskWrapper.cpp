#include "ITaskWrapper.h"

#include "ICommon.h"
#include "IDiskUtil.h"
#include "IProcController.h"
#include "ISynchron.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"

#include "platform/Bundle.h"
#include "platform/MountTable.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isApfsAt(const QString& path)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return false;
    const std::optional<platform::MountInfo> mount = table.findContaining(QDir::cleanPath(path));
    return mount && mount->fsType == QLatin1String("apfs");
}

} // namespace

ITaskWrapper::ITaskWrapper(ICloneRunController* runController, const QStringList& command, qint64 taskToolCode,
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
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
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
        if (isApfsAt(source) && isApfsAt(target) && !preparer.isEmpty()) {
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
    std::unique_ptr<platform::Process> process = IProcController::runRootedToolWithArgsArray(command, true);
    if (!process)
        return false;
    m_fd = process->takeStdoutFd();
    if (m_fd < 0) {
        process->stop();
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_tool = std::move(process);
    if (_project)
        _project->setWorkingProcess(m_tool);
    m_step = step;
    m_taskOutputToolCode = m_taskToolCode;
    m_taskStoped = false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &ITaskWrapper::readOutput);
    return true;
}

void ITaskWrapper::readOutput()
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            toolEnded();
            return;
        }
        if (controller)
            controller->utilOutputProcessFromTaskToolStdErrorInputPipeGeneralTaskCode(
                QByteArray(buffer, n), m_taskOutputToolCode, false, m_generalTaskCode);
    }
}

void ITaskWrapper::toolEnded()
{
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // The tool's end, from our own handle once its output is read to the end.
    if (m_tool)
        m_tool->wait();
    const Step step = m_step;
    m_step = Step::None;
    if (step == Step::Preparer) {
        afterPreparer();
        return;
    }
    m_taskStoped = true;
    m_copying = false;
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
    if (controller)
        controller->processFinished();
    emit finished();
}
