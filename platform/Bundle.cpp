/*
 * Locates the application's bundle folder and reads its Info.plist once, in the constructor. For
 * the main bundle the override comes first, then the environment, then the running executable's
 * location; the first that gives a path wins. main() builds the shared object on first use under
 * g_mainLock, and setMainBundlePath() discards it so that the next call builds another.
 */
#include "Bundle.h"

#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <memory>

namespace platform {

namespace {

QMutex g_mainLock;
std::unique_ptr<Bundle> g_main;
QString g_mainOverride;

QString executableFile()
{
    // /proc/self/exe works before and without a QCoreApplication.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return exe;
    return QCoreApplication::applicationFilePath();
}

QString findMainBundlePath()
{
    // Reads g_mainOverride without locking, so the caller must hold g_mainLock, as main() does.
    if (!g_mainOverride.isEmpty())
        return g_mainOverride;
    const QByteArray env = qgetenv("MV_BUNDLE_PATH");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // "/opt/A.app/Contents/MacOS/a" gives "/opt/A.app", while "/usr/bin/a" fails the first test
    // and gives an empty path.
    QDir dir = QFileInfo(executableFile()).absoluteDir(); // .../Contents/MacOS
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents")
        && dir.cdUp())
        return dir.absolutePath();
    return {};
}

} // namespace

const Bundle& Bundle::main()
{
    QMutexLocker lock(&g_mainLock);
    if (!g_main)
        g_main = std::make_unique<Bundle>(findMainBundlePath());
    return *g_main;
}

// Destroys the object that earlier main() calls returned by reference, so no such reference may be
// used afterwards.
void Bundle::setMainBundlePath(const QString& path)
{
    QMutexLocker lock(&g_mainLock);
    g_mainOverride = path;
    g_main.reset();
}

Bundle::Bundle(const QString& bundlePath)
    : m_path(bundlePath.isEmpty() ? QString() : QDir(bundlePath).absolutePath())
{
    // With an empty path contentsPath() would be "/Contents" at the file system root, so nothing
    // is looked up and m_valid stays false.
    if (m_path.isEmpty())
        return;
    m_valid = QFileInfo(contentsPath()).isDir();
    PropertyList::readDictionary(contentsPath() + QStringLiteral("/Info.plist"), &m_info);
}

QString Bundle::contentsPath() const { return m_path + QStringLiteral("/Contents"); }

QString Bundle::executablePath() const
{
    return contentsPath() + QStringLiteral("/MacOS/") + m_info.value(QStringLiteral("CFBundleExecutable")).toString();
}

QString Bundle::resourcePath() const { return contentsPath() + QStringLiteral("/Resources"); }

QString Bundle::pathForResource(const QString& name) const
{
    const QString path = resourcePath() + QLatin1Char('/') + name;
    return QFileInfo::exists(path) ? path : QString();
}

QString Bundle::loginItemsPath() const { return contentsPath() + QStringLiteral("/Library/LoginItems"); }

QString Bundle::bundleIdentifier() const
{
    return m_info.value(QStringLiteral("CFBundleIdentifier")).toString();
}

} // namespace platform
