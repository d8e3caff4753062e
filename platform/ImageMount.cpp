#include "ImageMount.h"

#include "ErrorText.h"

#include "LoopDevice.h"
#include "MountPoints.h"
#include "PrivateTemp.h"
#include "ProcessRunner.h"
#include "SystemTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

QString readLog(int fd)
{
    QByteArray log;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
        if (n <= 0 || log.size() > 65536)
            break;
        log.append(chunk, n);
        offset += n;
    }
    return QString::fromLocal8Bit(log).trimmed();
}

bool mountLoop(const QString& file, const QString& mountPoint, const ImageMountOptions& options,
               ImageMountRecord* record, QString* error)
{
    QString device;
    if (!LoopDevice::attach(file, options.readOnly, &device, error))
        return false;
    // Nothing on the image may act as a device or a set-user-ID program on this machine. The kernel
    // need not zero the inode tables of groups added by a resize: the file reads as zeros there.
    QString mountOptions = QStringLiteral("nosuid,nodev,noinit_itable");
    mountOptions += options.readOnly ? QStringLiteral(",ro") : QStringLiteral(",rw");
    if (options.hidden)
        mountOptions += QStringLiteral(",x-gvfs-hide");
    // The paths go to the kernel as they are: a mount point given by the name of a descriptor of
    // ours is the folder held open, never a path looked up again meanwhile.
    const RunResult run = SystemTools::run(QStringLiteral("mount"),
                                           {QStringLiteral("--no-canonicalize"), QStringLiteral("-t"),
                                            QStringLiteral("ext4"), QStringLiteral("-o"), mountOptions,
                                            QStringLiteral("--"), device, mountPoint},
                                           {}, 60000);
    if (!run.success()) {
        LoopDevice::detach(device, file);
        return fail(error, QStringLiteral("Cannot mount the image: ") + SystemTools::outputText(run));
    }
    record->kind = ImageMountRecord::Kind::Loop;
    record->device = device;
    record->mountPoint = mountPoint;
    return true;
}

bool mountFuse(const QString& file, const QString& mountPoint, const ImageMountOptions& options,
               ImageMountRecord* record, QString* error)
{
    const QString program = SystemTools::path(QStringLiteral("fuse2fs"));
    if (program.isEmpty())
        return fail(error, QStringLiteral("The tool fuse2fs is not installed"));
    // It runs in the foreground of its own process, which we keep track of by pid; its output goes
    // to a private unlinked file, as a pipe would break once we are gone.
    QString logPath;
    const int logFd = PrivateTemp::makeFile(QStringLiteral("fuse2fs-"), QStringLiteral(".log"), &logPath, error);
    if (logFd < 0)
        return false;
    ::unlink(QFile::encodeName(logPath).constData());
    QStringList arguments = {file, mountPoint, QStringLiteral("-f")};
    if (options.readOnly)
        arguments << QStringLiteral("-o") << QStringLiteral("ro");
    ProcessRequest procRequest(program, arguments);
    procRequest.outputMode = ProcessRequest::OutputMode::Merged;
    procRequest.standardOutputFd = logFd;
    procRequest.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    Process::StartError startError;
    std::unique_ptr<Process> process = ProcessRunner::start(procRequest, &startError);
    if (!process) {
        ::close(logFd);
        return fail(error, startError.text);
    }
    // The helper either mounts and stays, or ends: wake on every change of the mount table and on
    // its end, never on a timer.
    const int tableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    QElapsedTimer timer;
    timer.start();
    bool mounted = false;
    while (!mounted && timer.elapsed() < 30000) {
        if (process->tryWait().hasEnded())
            break;
        mounted = MountPoints::isMountPoint(mountPoint);
        if (mounted)
            break;
        pollfd events[2] = {{tableFd, POLLPRI, 0}, {process->pidFd(), POLLIN, 0}};
        // Without either watch, look again shortly.
        const qint64 left = qMax<qint64>(1, 30000 - timer.elapsed());
        const bool watched = tableFd >= 0 && process->pidFd() >= 0;
        if (::poll(events, 2, int(watched ? left : qMin<qint64>(left, 50))) < 0 && errno != EINTR)
            break;
    }
    if (tableFd >= 0)
        ::close(tableFd);
    if (!mounted) {
        if (!process->isReaped())
            process->stop(3000);
        const QString log = readLog(logFd);
        ::close(logFd);
        return fail(error, QStringLiteral("Cannot mount the image with fuse2fs: ")
                               + (log.isEmpty() ? process->result().describe() : log));
    }
    ::close(logFd);
    record->kind = ImageMountRecord::Kind::Fuse;
    record->device.clear();
    record->mountPoint = mountPoint;
    record->fusePid = process->pid();
    record->fuseStartTime = ImageMount::processStartTime(process->pid());
    process->detach(); // it lives on until the volume is unmounted
    return true;
}

} // namespace

QString ImageMountRecord::deviceEntry() const
{
    return kind == Kind::Loop ? device : QStringLiteral("/dev/fuse");
}

bool ImageMount::mount(const QString& file, const QString& mountPoint, const ImageMountOptions& options,
                       ImageMountRecord* record, QString* error)
{
    if (!QFileInfo(file).isAbsolute() || !QFileInfo(mountPoint).isAbsolute())
        return fail(error, QStringLiteral("The image and the mount point must be absolute paths"));
    ImageMountRecord made;
    const bool useLoop = ::geteuid() == 0 && !options.useFuse;
    if (!(useLoop ? mountLoop(file, mountPoint, options, &made, error) : mountFuse(file, mountPoint, options, &made, error)))
        return false;
    if (record)
        *record = made;
    return true;
}

bool ImageMount::unmount(const ImageMountRecord& record, const QString& file, int retryMs, QString* error, bool* busy)
{
    if (busy)
        *busy = false;
    if (MountPoints::isMountPoint(record.mountPoint) && !MountPoints::unmount(record.mountPoint, retryMs, error, busy))
        return false;
    if (record.kind == ImageMountRecord::Kind::Loop)
        return LoopDevice::detach(record.device, file, error);
    // fuse2fs writes what it still holds once the volume is gone; until it ends the file is not done.
    if (!waitForProcessEnd(record.fusePid, record.fuseStartTime, 120000))
        return fail(error, QStringLiteral("fuse2fs has not finished writing the image"));
    return true;
}

bool ImageMount::isFileMounted(const QString& file, const MountTable& table)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    for (const MountInfo& mount : table.entries()) {
        if (mount.source == file || (!canonical.isEmpty() && mount.source == canonical))
            return true;
        if (!mount.loopBackingFile.isEmpty()
            && (mount.loopBackingFile == file || mount.loopBackingFile == canonical))
            return true;
    }
    return false;
}

quint64 ImageMount::processStartTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line is the 20th after the name (state is field 3).
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool ImageMount::waitForProcessEnd(qint64 pid, quint64 startTime, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0)
        return errno == ESRCH; // gone already
    bool ended = false;
    if (processStartTime(pid) != startTime) {
        ended = true; // the pid now belongs to another process: ours is gone
    } else {
        pollfd p = {pidfd, POLLIN, 0};
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0)
                break;
            const int r = ::poll(&p, 1, int(left));
            if (r > 0) {
                ended = true;
                break;
            }
            if (r < 0 && errno != EINTR)
                break;
        }
    }
    ::close(pidfd);
    return ended;
}

} // namespace platform
