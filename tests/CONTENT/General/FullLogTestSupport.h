#pragma once
// The program's full log as a test reads it: the real file in the test's workspace (make it after
// MV_HOME points there), read from where the last skip() left off.
#include "QVFullLogFile.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QString>

class FullLogReader {
public:
    // Collection on, the log open, its header skipped.
    FullLogReader()
    {
        QVFullLogFile::shared().setCollectLogs(true);
        QVFullLogFile::shared().openLog();
        m_path = QVFullLogFile::shared().logFilePath();
        skip();
    }
    ~FullLogReader() { QVFullLogFile::shared().closeLog(); }
    FullLogReader(const FullLogReader&) = delete;
    FullLogReader& operator=(const FullLogReader&) = delete;

    QString path() const { return m_path; }
    // What was written since the last skip().
    QByteArray bytes() const { return testsupport::readFile(m_path).mid(m_seen); }
    QString text() const { return QString::fromUtf8(bytes()); }
    void skip() { m_seen = testsupport::readFile(m_path).size(); }

private:
    QString m_path;
    qsizetype m_seen = 0;
};
