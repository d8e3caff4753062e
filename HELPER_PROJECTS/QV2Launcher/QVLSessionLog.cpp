/*
 * Appends text to one log file shared by the whole process. Both logging methods go through
 * write(), which works on a single state object under its mutex and opens the file only when the
 * first text arrives. The folder and the enabled switch must therefore be set before that; text
 * written earlier is dropped silently.
 */
#include "QVLSessionLog.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <memory>

namespace {

struct SessionLog {
    QMutex lock;
    bool enabled = false;
    // Set when the folder or file cannot be made and not reset here, so later writes return at
    // once instead of retrying.
    bool failed = false;
    QString folder;
    std::unique_ptr<QFile> file;
};

SessionLog& sessionLog()
{
    static SessionLog log;
    return log;
}

void write(const QByteArray& bytes)
{
    SessionLog& log = sessionLog();
    QMutexLocker locker(&log.lock);
    if (!log.enabled || log.failed || log.folder.isEmpty())
        return;
    if (!log.file) {
        if (!QDir().mkpath(log.folder)) {
            log.failed = true;
            return;
        }
        const QString name = QStringLiteral("SessionLog_%1.txt")
                                 .arg(platform::Clock::current().now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
        auto file = std::make_unique<QFile>(log.folder + QLatin1Char('/') + name);
        // Log lines are the user's own business: readable by the owner only.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            log.failed = true;
            return;
        }
        log.file = std::move(file);
    }
    // A short write or failed flush leaves "failed" unset, so the next text tries the same file
    // again.
    if (log.file->write(bytes) != bytes.size() || !log.file->flush())
        qWarning("%s", bytes.constData());
}

} // namespace

void QVLSessionLog::setEnabled(bool enabled)
{
    QMutexLocker locker(&sessionLog().lock);
    sessionLog().enabled = enabled;
}

bool QVLSessionLog::isEnabled()
{
    QMutexLocker locker(&sessionLog().lock);
    return sessionLog().enabled;
}

void QVLSessionLog::setFolder(const QString& folder)
{
    QMutexLocker locker(&sessionLog().lock);
    // Once the file is open, a new folder no longer moves it.
    sessionLog().folder = folder;
}

void QVLSessionLog::QVFullLog(const QString& text) { write("**** " + text.toUtf8()); }

void QVLSessionLog::QVFullLogLn(const QString& text) { write(text.toUtf8() + '\n'); }

QString QVLSessionLog::currentFilePath()
{
    QMutexLocker locker(&sessionLog().lock);
    return sessionLog().file ? sessionLog().file->fileName() : QString();
}
