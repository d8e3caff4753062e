/*
 * Writes the full log to a date-named file and prunes old ones. The file is opened on demand: both
 * openLog() and traceToLog() go through openLogLocked(), which also tells IPathUtil the path in
 * use. m_lock guards m_file, while the collection switch is atomic and can be read without it.
 * removeExcessLogFiles() is independent of the open log and relies only on the naming scheme.
 */
#include "QVFullLogFile.h"

#include "ICommon.h"
#include "IPathUtil.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QVFullLogFile& QVFullLogFile::shared()
{
    static QVFullLogFile log;
    return log;
}

QVFullLogFile::~QVFullLogFile()
{
    QMutexLocker lock(&m_lock);
    m_file.reset();
}

// The caller must hold m_lock. True means m_file is open, whether newly created or from before.
bool QVFullLogFile::openLogLocked()
{
    if (!m_collectLogs.load()) {
        IPathUtil::setLogFileName(QString());
        return false;
    }
    if (m_file)
        return true;
    const QString folder = IPathUtil::getLogFolderPath();
    QDir().mkpath(folder);
    const QDateTime now = platform::Clock::current().now();
    // Year first and zero-padded fields make name order equal time order, which
    // removeExcessLogFiles() sorts by.
    const QString base = folder + QStringLiteral("/log_") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // A log of the same second is never emptied: the later one takes the next free name.
    auto file = std::make_unique<QFile>();
    QString name;
    for (int n = 1; n <= 1000; ++n) {
        name = n == 1 ? base + QStringLiteral(".txt") : base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt");
        file->setFileName(name);
        // NewOnly lets creation itself fail on a taken name, leaving no gap between a check and
        // the open.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        // If the name is free, the failure has another cause and further numbers would not help. A
        // link with a missing target does not count as existing, hence the second test.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            break;
    }
    if (!file->isOpen()) {
        qWarning("Can not create log file  \"%s\"", qUtf8Printable(name));
        return false;
    }
    const QByteArray header = ICommon::generalUTF8StringFromDateTime(now) + "Start log\n\n";
    if (file->write(header) <= 0)
        qWarning("Can not write to log file  \"%s\"", qUtf8Printable(name));
    file->flush();
    m_file = std::move(file);
    IPathUtil::setLogFileName(name);
    return true;
}

void QVFullLogFile::openLog()
{
    QMutexLocker lock(&m_lock);
    openLogLocked();
}

// Logging is not switched off by this: while collection is on, the next traceToLog() opens a new
// file.
void QVFullLogFile::closeLog()
{
    QMutexLocker lock(&m_lock);
    if (!m_file)
        return;
    IPathUtil::setLogFileName(QString());
    m_file->close();
    m_file.reset();
}

void QVFullLogFile::traceToLog(const QByteArray& text)
{
    if (text.isNull() || !m_collectLogs.load())
        return;
    QMutexLocker lock(&m_lock);
    if (!m_file && !openLogLocked())
        return;
    // An empty text still opens the log, whereas a null one was turned away above.
    if (text.isEmpty())
        return;
    // A text that cannot be written goes to the warning output instead; "%s" keeps its percent
    // signs from being read as a format.
    if (m_file->write(text) <= 0)
        qWarning("%s", text.constData());
    m_file->flush();
}

QString QVFullLogFile::logFilePath() const
{
    QMutexLocker lock(&m_lock);
    return m_file ? m_file->fileName() : QString();
}

int QVFullLogFile::removeExcessLogFiles(const QString& folder, qint64 keep, const QString& currentLogFileName)
{
    if (keep == 0)
        return 0;
    if (!QFileInfo(folder).isDir())
        return 0;
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Date-stamped names: the newest first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return b < a; });
    // A full path may be passed, as only its last part is compared. When it is empty, no file is
    // exempt.
    const QString current = QFileInfo(currentLogFileName).fileName();
    qint64 counter = keep;
    int deleted = 0;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("log_"))
            || !(name.endsWith(QLatin1String(".txt")) || name.endsWith(QLatin1String(".tgz"))))
            continue;
        if (!current.isEmpty() && name == current)
            continue;
        // With keep at 3, the two newest other logs pass at counts 3 and 2, and removal starts at
        // 1; together with the current log three remain.
        if (counter < 2 && QFile::remove(folder + QLatin1Char('/') + name))
            ++deleted;
        --counter;
    }
    return deleted;
}
