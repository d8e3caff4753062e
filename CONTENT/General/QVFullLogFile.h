#pragma once
// The full log: "log_<start time>.txt" in the logs folder, begun with the date text, "Start log" and
// a blank line, written only while log collection ("CollectLogs") is on and flushed after every
// write. The program's one (shared()) is where the log functions of QVLog write, whichever engine
// calls them; the switch of the program's full log also governs "SessionLog.txt".
#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QVFullLogFile {
public:
    static QVFullLogFile& shared();

    QVFullLogFile() = default;
    // Closes the file only: at the end of the program the path store may be gone already.
    ~QVFullLogFile();
    QVFullLogFile(const QVFullLogFile&) = delete;
    QVFullLogFile& operator=(const QVFullLogFile&) = delete;

    bool isCollectLogs() const { return m_collectLogs.load(); }
    void setCollectLogs(bool on) { m_collectLogs.store(on); }

    // Opens the log while collection is on (under the log lock) and makes its path the one IPathUtil
    // answers. A name already taken is never emptied: the new file then gets "_2", "_3"... before
    // ".txt".
    void openLog();
    void closeLog();
    // Writes the bytes unchanged (the caller ends its lines) and flushes; opens the log first. Nothing
    // while collection is off or when no file can be opened. From any thread.
    void traceToLog(const QByteArray& text);
    // The path of the open log; empty when none is open.
    QString logFilePath() const;

    // Deletes all but the newest `keep` full logs ("log_*.txt", "log_*.tgz") of the folder, the one
    // named currentLogFileName not counted; nothing for a count of 0. Answers how many were deleted.
    static int removeExcessLogFiles(const QString& folder, qint64 keep, const QString& currentLogFileName);

private:
    bool openLogLocked();

    std::atomic<bool> m_collectLogs{true};
    mutable QMutex m_lock;
    std::unique_ptr<QFile> m_file;
};
