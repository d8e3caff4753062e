/*
 * Appends log text to the session file, opening it on demand, and trims the file on request. One
 * mutex guards the stream, the file name and the ended flag, and the public methods that use them
 * take it. After closeLogFile the next traced text may open the file again; after endSession only
 * openLogFile allows that.
 */
#include "QVSessionLogFile.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVFullLogFile.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

void QVSessionLogFile::traceToLogFile(const QString& text)
{
    // Tests for null, not empty: an empty text goes on, can open the file and write its header,
    // and stops only at the bytes check.
    if (text.isNull())
        return;
    QMutexLocker lock(&m_lock);
    if (!m_stream && !openLogFileLocked())
        return;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return;
    if (m_stream->write(bytes) <= 0)
        qWarning("%s", bytes.constData());
    m_stream->flush();
}

// The caller must hold m_lock. QMutex is not recursive, so locking again here would deadlock.
bool QVSessionLogFile::openLogFileLocked()
{
    if (m_ended)
        return false;
    if (!QVFullLogFile::shared().isCollectLogs()) {
        m_fileName.clear();
        return false;
    }
    if (m_stream)
        return true;
    const QString path = sessionLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto stream = std::make_unique<QFile>(path);
    if (!stream->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Stored only after a successful open, so a non-null m_stream means an open file. On failure
    // the local pointer frees the QFile and a later text tries again.
    m_stream = std::move(stream);
    m_fileName = path;
    const QString header = QVFormat("\n\n###  %@ %@\n\n", QVLocalized("Session has started"),
                                    ICommon::generalStringFromDateTime(platform::Clock::current().now()));
    m_stream->write(header.toUtf8());
    m_stream->flush();
    return true;
}

void QVSessionLogFile::openLogFile()
{
    QMutexLocker lock(&m_lock);
    // Cleared first, because openLogFileLocked refuses to open while the flag is set.
    m_ended = false;
    openLogFileLocked();
}

void QVSessionLogFile::closeLogFile()
{
    QMutexLocker lock(&m_lock);
    m_fileName.clear();
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

void QVSessionLogFile::endSession()
{
    QMutexLocker lock(&m_lock);
    // Set under the same lock as the close, so no waiting trace can reopen the file afterwards.
    m_ended = true;
    m_fileName.clear();
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

bool QVSessionLogFile::hasSessionEnded() const
{
    QMutexLocker lock(&m_lock);
    return m_ended;
}

// With keep 2, "  a\n\n b\nc" yields the lines "a", "b" and "c", skips one and returns "b\nc\n".
// Text of white space alone returns an empty string.
QString QVSessionLogFile::trimmedLogText(const QString& text, int keep)
{
    // A line begins after any white space and blank lines, and runs to the next line feed.
    QStringList lines;
    const qsizetype length = text.size();
    qsizetype pos = 0;
    while (pos < length) {
        while (pos < length && text.at(pos).isSpace())
            ++pos;
        if (pos >= length)
            break;
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = length;
        lines.append(text.mid(pos, end - pos));
        // Leaves pos on the line feed, which the next round skips as white space.
        pos = end;
    }
    const qsizetype skip = lines.size() > keep ? lines.size() - keep : 0;
    QString result;
    for (qsizetype i = skip; i < lines.size(); ++i) {
        result += lines.at(i);
        result += QLatin1Char('\n');
    }
    return result;
}

bool QVSessionLogFile::truncLogFile()
{
    // Held through the read and the rewrite, so no trace can append in between and lose its line
    // to the replacement.
    QMutexLocker lock(&m_lock);
    // The trimmed file replaces the old one: a stream still open would write into the old file.
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
        m_fileName.clear();
    }
    const QString path = sessionLogPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (text.isEmpty())
        return false;
    QString error;
    // Octal 0600 is read and write for the owner, the same permissions openLogFileLocked asks for.
    if (!platform::AtomicFile::write(path, trimmedLogText(text).toUtf8(), &error, 0600)) {
        qWarning("%s", qUtf8Printable(error));
        return false;
    }
    return true;
}

QString QVSessionLogFile::sessionLogPath() { return IPathUtil::getLogFolderPath() + QStringLiteral("/SessionLog.txt"); }

QString QVSessionLogFile::logFileName() const
{
    // Returns a copy made under the lock, since another thread may clear the name at any time.
    QMutexLocker lock(&m_lock);
    return m_fileName;
}

bool QVSessionLogFile::isLogFileOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_stream != nullptr;
}
