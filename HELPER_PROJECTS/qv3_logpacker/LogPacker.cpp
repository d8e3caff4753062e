#include "LogPacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace logpacker {

namespace {

constexpr int kToolLimitMSecs = 10 * 60 * 1000;

// Runs the tool with the arguments (no shell); its standard output when it ended with 0.
bool runTool(const QString& tool, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(kToolLimitMSecs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool syncFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ::fsync(file.handle()) == 0;
}

bool packOne(const QString& tarTool, const QDir& dir, const QString& name)
{
    const QString base = name.left(name.size() - 4);
    const QString target = dir.filePath(base + QStringLiteral(".tgz"));
    if (QFileInfo::exists(target))
        return false;
    // Hidden and without the "log_" prefix: a half-written file is never taken for a packed log.
    const QString part = dir.filePath(QStringLiteral(".") + base + QStringLiteral(".tgz.part"));
    QFile::remove(part);
    // The packed log is as private as the log: made owner-only before the tool writes into it
    // (the tool keeps the mode of a file that exists), whatever the umask.
    bool ok = false;
    {
        QFile made(part);
        ok = made.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && made.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ok = ok && runTool(tarTool, {QStringLiteral("-czf"), part, QStringLiteral("-C"), dir.path(), QStringLiteral("--"), name},
                      nullptr);
    QByteArray listing;
    ok = ok && runTool(tarTool, {QStringLiteral("-tzf"), part}, &listing) && listing.trimmed() == name.toUtf8();
    ok = ok && syncFile(part) && QFile::rename(part, target);
    if (!ok) {
        QFile::remove(part);
        return false;
    }
    return QFile::remove(dir.filePath(name));
}

} // namespace

Result packFolder(const QString& tarTool, const QString& folder)
{
    Result result;
    const QDir dir(folder);
    if (tarTool.isEmpty() || folder.isEmpty() || !dir.exists())
        return result;
    const QFileInfoList logs =
        dir.entryInfoList({QStringLiteral("log_*.txt")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& log : logs) {
        if (packOne(tarTool, dir, log.fileName()))
            result.packed << log.fileName();
        else
            result.failed << log.fileName();
    }
    return result;
}

} // namespace logpacker
