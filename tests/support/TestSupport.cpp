/*
 * Gives tests file access, external tools, a temporary tmpfs and a mount namespace of their own.
 * Mounting, remounting and unmounting go through runTool, which blocks until the tool ends, so a
 * mount is in place or known to have failed when the call returns. The privileged parts check
 * isRoot first and report failure through their result or state instead of throwing.
 */
#include "TestSupport.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <algorithm>
#include <unistd.h>

namespace testsupport {

bool isRoot() { return geteuid() == 0; }

QString bundlePath() { return QStringLiteral(MV_BUNDLE_DIR); }

QString fixturePath(const QString& relative)
{
    return QStringLiteral(MV_TEST_FIXTURES) + QLatin1Char('/') + relative;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so callers that must tell them
// apart need another check.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitUntilCatches(qint64 pid, int signalNumber, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    while (timer.elapsed() < timeoutMs) {
        // Once the process is gone the file reads as empty, no line matches, and the loop polls on
        // until the timeout.
        for (const QByteArray& line : readFile(status).split('\n')) {
            if (!line.startsWith("SigCgt:"))
                continue;
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // Signal n is bit n-1 of the hexadecimal mask: for SIGTERM (15) the mask 4000 shifted
            // right by 14 leaves 1.
            if (ok && (mask >> (signalNumber - 1)) & 1u)
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

bool runTool(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // The timeout applies to the start and to the run separately. On either failure *output stays
    // untouched, while a tool that ends with a non-zero status still fills it.
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

ScopedTmpfs::ScopedTmpfs(const QString& size)
{
    if (!isRoot() || !m_dir.isValid())
        return;
    m_mounted = runTool(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=") + size + QStringLiteral(",mode=0755"), QStringLiteral("tmpfs"),
                         m_dir.path()});
}

ScopedTmpfs::~ScopedTmpfs()
{
    // A busy mount refuses the plain unmount, so the lazy one detaches it. This runs before m_dir
    // is destroyed, whose removal of the folder then no longer meets the mount.
    if (m_mounted && !runTool(QStringLiteral("umount"), {m_dir.path()}))
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

bool ScopedTmpfs::remount(bool readOnly)
{
    return m_mounted
        && runTool(QStringLiteral("mount"),
                   {QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                    m_dir.path()});
}

bool enterPrivateMountNamespace(QString* error)
{
    if (!isRoot()) {
        if (error)
            *error = QStringLiteral("needs root");
        return false;
    }
    // A new namespace keeps the propagation of the mounts it copied, so without the recursive
    // MS_PRIVATE, shared ones would still pass events both ways.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The namespace began as a copy of the machine's, with the mounts that other tests had made in the
    // temporary folder at that moment. Their loop devices may get other images attached later, and the
    // copies would then report changes of their own: they go (in this namespace only).
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (table.load(options)) {
        QStringList others;
        for (const platform::MountInfo& mount : table.entries()) {
            if (platform::MountTable::isPathUnder(mount.mountPoint, QDir::tempPath()))
                others << mount.mountPoint;
        }
        // A nested mount point has a longer path than its parent, so /tmp/a/b goes before /tmp/a.
        std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& point : others)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), point});
    }
    return true;
}

} // namespace testsupport
