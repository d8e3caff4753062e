#pragma once
// The program's log files in tests: a reader of the full log, and a fixture with a workspace of its
// own, a fixed clock and log collection on.
#include "QVFullLogFile.h"

#include "platform/Clock.h"

#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The program's full log as a test reads it: the real file in the test's workspace (make it after
// MV_HOME points there), read from where the last skip() left off.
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

// Logs are written at kLogNow into "<workspace>/Logs".
class LogFilesFixture : public WorkspaceFixture {
protected:
    static inline const QDateTime kLogNow{QDate(2026, 11, 9), QTime(21, 0, 1)};

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        platform::Clock::setCurrent(&m_clock);
        QVFullLogFile::shared().setCollectLogs(true);
    }
    void TearDown() override
    {
        QVFullLogFile::shared().closeLog();
        QVFullLogFile::shared().setCollectLogs(true);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    QString logs() const { return workspace() + QStringLiteral("/Logs"); }

private:
    platform::ManualClock m_clock{kLogNow};
};
