#include "PrivateMounts.h"

#include "TestSupport.h"

#include "platform/AttachedImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>

namespace testsupport {

namespace {

// The namespace is shared by the objects alive at one time; the last one leaves it.
int g_users = 0;
int g_hostNamespace = -1;
int g_hostFolder = -1;
std::unique_ptr<QTemporaryDir> g_toolState;

QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool enterNamespace(QString* error)
{
    if (g_users > 0) {
        ++g_users;
        return true;
    }
    // The way back: the machine's namespace and the working folder as seen from it.
    g_hostNamespace = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    g_hostFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (g_hostNamespace < 0 || g_hostFolder < 0) {
        *error = errnoText("the mount namespace of the test cannot be kept");
    } else if (enterPrivateMountNamespace(error)) {
        // Root's disk-image tool keeps what it attached in one folder of the machine, and takes
        // the entries whose mounts it cannot see for stale: inside, mounts the others cannot see
        // come and go, so the tool's runs inside keep a folder of their own.
        g_toolState = std::make_unique<QTemporaryDir>();
        const QString state = platform::AttachedImages::defaultStateFolder();
        const QByteArray at = QFile::encodeName(state);
        if (!g_toolState->isValid() || !QDir().mkpath(state)
            || ::mount(QFile::encodeName(g_toolState->path()).constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0) {
            *error = errnoText(("a private " + at).constData());
            g_toolState.reset();
            ::setns(g_hostNamespace, CLONE_NEWNS);
            ::fchdir(g_hostFolder);
        } else {
            g_users = 1;
            return true;
        }
    }
    for (int* fd : {&g_hostNamespace, &g_hostFolder})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    return false;
}

void leaveNamespace()
{
    if (g_users <= 0 || --g_users > 0)
        return;
    // What was mounted inside goes with the namespace once its last process has ended.
    ::setns(g_hostNamespace, CLONE_NEWNS);
    ::fchdir(g_hostFolder);
    ::close(std::exchange(g_hostNamespace, -1));
    ::close(std::exchange(g_hostFolder, -1));
    g_toolState.reset();
}

} // namespace

PrivateMounts::PrivateMounts()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the private mounts");
        return;
    }
    m_entered = enterNamespace(&m_error);
}

PrivateMounts::~PrivateMounts()
{
    for (auto it = m_targets.crbegin(); it != m_targets.crend(); ++it)
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    if (m_entered)
        leaveNamespace();
}

bool PrivateMounts::fail(const QString& text)
{
    m_error = text;
    return false;
}

QString PrivateMounts::newPath(const QString& target)
{
    return m_dir.filePath(QString::number(m_targets.size()) + QLatin1Char('-') + QFileInfo(target).fileName());
}

bool PrivateMounts::bind(const QString& source, const QString& target)
{
    if (!m_entered)
        return false;
    const QByteArray to = QFile::encodeName(target);
    if (::mount(QFile::encodeName(source).constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
        return fail(errnoText(("bind " + QFile::encodeName(source) + " over " + to).constData()));
    m_targets.append(target);
    return true;
}

bool PrivateMounts::bindDevice(const QString& target, mode_t mode)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(target).constData(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return fail(target + QStringLiteral(" is no device"));
    const QString path = newPath(target);
    const QByteArray node = QFile::encodeName(path);
    if (::mknod(node.constData(), (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0
        || ::chown(node.constData(), st.st_uid, st.st_gid) != 0 || ::chmod(node.constData(), mode) != 0)
        return fail(errnoText(node.constData()));
    if (!bind(path, target))
        return false;
    // A node is opened only where its mount lets devices be: the bind takes the flags of the
    // temporary folder's volume.
    if (::mount(nullptr, QFile::encodeName(target).constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
        return fail(errnoText(("devices at " + QFile::encodeName(target)).constData()));
    return true;
}

bool PrivateMounts::bindFile(const QString& target, const QByteArray& bytes, mode_t mode)
{
    const QString path = newPath(target);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.close();
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        return fail(errnoText(QFile::encodeName(path).constData()));
    return bind(path, target);
}

} // namespace testsupport
