#pragma once
// Helpers of the tests that run the real rsync: the tool, a temporary folder on a file system that
// keeps extended attributes, a run through the process runner and a listing of a copied tree.
#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include <sys/xattr.h>

namespace rsynctest {

// The bundle's rsync3, else the system's rsync.
inline QString rsyncTool()
{
    const QString bundled = platform::Bundle(testsupport::bundlePath()).pathForResource(QStringLiteral("rsync3"));
    return bundled.isEmpty() ? QStringLiteral("/usr/bin/rsync") : bundled;
}

inline bool keepsUserXattrs(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.xattr-probe"));
    QFile f(QFile::decodeName(probe));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.close();
    const bool ok = ::setxattr(probe.constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(QFile::decodeName(probe));
    return ok;
}

// A temporary folder where runs without rights can keep owners in extended attributes: the system's
// temporary folder, or the build tree when that one cannot.
inline std::unique_ptr<QTemporaryDir> xattrTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (dir->isValid() && keepsUserXattrs(dir->path()))
        return dir;
    dir = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + QStringLiteral("/rsync-XXXXXX"));
    if (dir->isValid() && keepsUserXattrs(dir->path()))
        return dir;
    return nullptr;
}

// Runs an argument array whose first element is the tool.
inline platform::RunResult run(const QStringList& command)
{
    platform::ProcessRequest procRequest(command.value(0), command.mid(1));
    return platform::ProcessRunner::run(procRequest, 120000);
}

inline QString describe(const platform::RunResult& r)
{
    return r.startError + QLatin1Char(' ') + r.result.describe() + QLatin1Char('\n') + QString::fromUtf8(r.err);
}

// Every item below root as a path relative to root (folders, files and links; links not followed).
inline QSet<QString> listTree(const QString& root)
{
    QSet<QString> items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        items.insert(base.relativeFilePath(it.next()));
    return items;
}

} // namespace rsynctest
