#pragma once
// "SessionLog.txt" in the logs folder: the lines of the log window, kept across sessions. Each
// session that opens the file appends a header; at quit the file is cut to its last 1000 lines.
// Written only while log collection of the program's full log is on.
#include <QFile>
#include <QMutex>
#include <QString>

#include <memory>

class QVSessionLogFile {
public:
    static constexpr int kKeptSessionLogLines = 1000;

    QVSessionLogFile() = default;
    QVSessionLogFile(const QVSessionLogFile&) = delete;
    QVSessionLogFile& operator=(const QVSessionLogFile&) = delete;

    // Writes the text, opening the file first when it is closed; flushed at once. A null text does
    // nothing, nor does any text once the session has ended.
    void traceToLogFile(const QString& text);
    // Opens the file for appending (never truncated) under the file lock and writes the session
    // header; nothing while log collection is off. Begins a session also after endSession().
    void openLogFile();
    void closeLogFile();
    // Closes the file for the rest of the program's life (at quit): a line that comes later is
    // not written here, and no new session header follows.
    void endSession();
    bool hasSessionEnded() const;
    // Cuts the file to its last 1000 non-empty lines, each without its leading blanks and tabs, and
    // writes it back atomically; an unreadable or empty file is left as it is. Closes an open file
    // first (the next line opens it again). Does not depend on log collection. True when rewritten.
    bool truncLogFile();

    // "<logs folder>/SessionLog.txt".
    static QString sessionLogPath();
    // The path of the open file; empty while none is open.
    QString logFileName() const;
    bool isLogFileOpen() const;

    // The trim of a session log's text: the last `keep` non-empty lines, each without leading white
    // space, each ended by "\n".
    static QString trimmedLogText(const QString& text, int keep = kKeptSessionLogLines);

private:
    bool openLogFileLocked();

    mutable QMutex m_lock;
    std::unique_ptr<QFile> m_stream;
    QString m_fileName;
    bool m_ended = false;
};
