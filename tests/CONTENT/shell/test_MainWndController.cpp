/*
 * Drives the message router through its public calls and compares the exact bytes that reach two
 * real log files, the notifications, the status line and the log view. The fixture fixes the
 * clock, hooks in a notification collector and a sender lookup, opens both logs and remembers how
 * long each file is. A test then sends messages and reads only what was added since the last read,
 * so every read also moves the starting point for the next one. File contents are checked without
 * running the event loop, while the view is checked after processEvents(). The hub, the drawer and
 * the backup container are shared objects, so tests put back the global settings they change.
 */
#include "MainWndController.h"
#include "FunctionKit.h"
#include "ICommon.h"

#include "CBackupContainer.h"
#include "ILogDrawerController.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));
// This is kNow as the logs print it, with the space that separates it from the text. The same
// moment is also spelled out in the log file name and the session header checked in SetUp, and in
// the older entry point's table, so a new time must be changed in all of them.
const QByteArray kStamp = "2026-03-04 05:06:07 ";

// The router of a run in a temporary workspace: the full log and "SessionLog.txt" are real files, the
// notifications are collected, and one object stands for a project.
class RouterTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The clock has to be set before the logs are opened, because the full log's name and both
        // headers contain the time.
        platform::Clock::setCurrent(&m_clock);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
        MainWndController::installMessageHooks();
        MainWndController::setNotificationPoster([this](const QString& title, const QString& text) {
            // The lock is needed because messages may be routed from any thread, while the test
            // body takes the list on the main thread.
            QMutexLocker lock(&m_notificationLock);
            m_notifications.append(title + QStringLiteral(" | ") + text);
        });
        MainWndController::setSenderDescriber([this](QObject* sender) {
            RouterSender s;
            // Senders are recognised by address alone, so plain QObjects are enough. Any other
            // sender, null included, gets the default RouterSender and therefore no name and no
            // run number in its lines.
            if (sender == &m_project || sender == &m_runner) {
                s.isProject = true;
                s.isArchiveRunner = sender == &m_runner;
                s.hasBackup = s.isArchiveRunner;
                s.name = QStringLiteral("Alpha");
                s.utf8Name = "Alpha";
                s.utf8StringCode = "( 7 ) ";
            }
            return s;
        });
        // Both logs start with their headers; each case then reads what it added.
        CBackupContainer::m_globalBackupContainer.openLog();
        drawer()->openLogFile();
        // The path is kept because logFileName() turns empty once collection is off, and a test
        // still needs the path to read or remove the file.
        m_fullLogPath = IPathUtil::logFileName();
        ASSERT_FALSE(m_fullLogPath.isEmpty());
        ASSERT_TRUE(m_fullLogPath.startsWith(workspace() + QStringLiteral("/Logs/log_2026-03-04_05-06-07")));
        // The sizes are taken after the headers are written, so the first newFullLog() or
        // newSessionLog() of a test starts right behind them.
        m_fullSeen = testsupport::readFile(m_fullLogPath).size();
        m_sessionSeen = testsupport::readFile(sessionLog()).size();
        EXPECT_EQ(testsupport::readFile(m_fullLogPath), kStamp + "Start log\n\n");
        EXPECT_EQ(testsupport::readFile(sessionLog()), "\n\n###  Session has started 4 Mar 2026, 05:06:07\n\n");
    }
    void TearDown() override
    {
        // Closing comes first, then the queued window updates run while the clock and the hooks
        // still exist. The hooks capture this fixture and the clock is one of its members, so all
        // of them must be unset before the fixture is destroyed.
        hub()->closeAndTrimLogs();
        QCoreApplication::processEvents();
        MainWndController::setNotificationPoster(nullptr);
        MainWndController::setSenderDescriber(nullptr);
        QVSetMessageRouter(nullptr);
        QVSetConnectMessageSender(nullptr);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }

    static MainWndController* hub() { return MainWndController::shared(); }
    static ILogDrawerController* drawer() { return ILogDrawerController::shared(); }
    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    // What each log gained since the last call.
    QByteArray newFullLog()
    {
        // The file is read whole each time and cut at the remembered byte offset, which relies on
        // the log only growing. With 30 bytes seen and 45 in the file, the last 15 are returned
        // and the offset becomes 45.
        const QByteArray all = testsupport::readFile(m_fullLogPath);
        const QByteArray added = all.mid(m_fullSeen);
        m_fullSeen = all.size();
        return added;
    }
    QByteArray newSessionLog()
    {
        const QByteArray all = testsupport::readFile(sessionLog());
        const QByteArray added = all.mid(m_sessionSeen);
        m_sessionSeen = all.size();
        return added;
    }
    QStringList takeNotifications()
    {
        QMutexLocker lock(&m_notificationLock);
        // The list is emptied as it is returned, so notifications of one case cannot show up in
        // the next.
        return std::exchange(m_notifications, {});
    }

    platform::ManualClock m_clock{kNow};
    QObject m_project;
    QObject m_runner;
    QString m_fullLogPath;
    qsizetype m_fullSeen = 0;
    qsizetype m_sessionSeen = 0;
    QMutex m_notificationLock;
    QStringList m_notifications;
};

bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so the explicit type
    // matters: with auto, hasError() would be asked before any decoding. The comparison with the
    // original bytes also catches anything the decoder drops silently, such as a leading byte
    // order mark.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

} // namespace

TEST_F(RouterTest, OptionSetsShapeTheLines)
{
    // The prefixes come in the order time, name, run number, text: "Run started." from the project
    // becomes the stamp, then "Alpha", then ( 7 ), then the text. One final dot is removed unless
    // another dot stands before it, so "a.b." gives "a.b" but "Two dots.." stays. The rows use
    // different texts because the full log drops a repeated line, and the rows share one router.
    const struct {
        const char* name;
        QString text;
        qint64 options;
        bool fromProject;
        int times;
        QByteArray fullLog;
        QByteArray sessionLog;
        QStringList notifications;
    } cases[] = {
        {"no bits: nothing at all", "Zero.", 0, true, 1, "", "", {}},
        {"notification without a text form: not even a notification", "Quiet", moUserNotification | moFullLog, true, 1,
         "", "", {}},
        {"full log only, no name", "Copied 3 files.", kOptFullLog, true, 1, "Copied 3 files\n", "", {}},
        {"window with time, no project", "Window line.", kOptLogWindowTimed, false, 1, "", kStamp + "Window line\n",
         {}},
        {"window with time, project: the window implies the name", "Named line", kOptLogWindowTimed, true, 1, "",
         kStamp + "\"Alpha\" Named line\n", {}},
        {"full log with time", "Exit", kOptFullLog | moTime, false, 1, kStamp + "Exit\n", "", {}},
        {"window with time, name and run number", "Run started.", kOptRunStatusLogNow, true, 1, "",
         kStamp + "\"Alpha\" ( 7 ) Run started\n", {}},
        {"the same and a notification", "Run ended.", kOptRunStatusLogNotify, true, 1, "",
         kStamp + "\"Alpha\" ( 7 ) Run ended\n", {"Project \"Alpha\" | Run ended"}},
        {"the same without project", "Nobody's run.", kOptRunStatusLogNotify, false, 1, "", kStamp + "Nobody's run\n",
         {"New message | Nobody's run"}},
        {"both logs", "Both logs", moTextObject | moLogWindow | moFullLog, true, 1, "\"Alpha\" Both logs\n",
         "\"Alpha\" Both logs\n", {}},
        {"banner ignores tab, time, name and code", "Banner",
         moTextObject | moBanner | moFullLog | moTime | moProjectCode | moTab, true, 1, ">>>>>>>>>>>   Banner\n", "",
         {}},
        {"tab and run number without name", "Tabbed", moTextObject | moFullLog | moProjectCode | moTab, true, 1,
         "\t( 7 ) Tabbed\n", "", {}},
        {"blank line first", "After a blank line", moBlankLineFirst | kOptFullLog, false, 1,
         "\nAfter a blank line\n", "", {}},
        {"a repeated line is written once", "Same line", kOptFullLog, false, 3, "Same line\n", "", {}},
        {"the window keeps repeats", "Same window line", kOptLogWindow, false, 2, "",
         "Same window line\nSame window line\n", {}},
        {"two dots stay", "Two dots..", kOptFullLog, false, 1, "Two dots..\n", "", {}},
        {"three dots stay", "...", kOptFullLog, false, 1, "...\n", "", {}},
        {"a single dot becomes the empty text", ".", kOptFullLog, false, 1, "\n", "", {}},
        {"only the last dot goes", "a.b.", kOptFullLog, false, 1, "a.b\n", "", {}},
        {"text object and byte string both set", "Both forms.", moTextObject | moUTF8Text | moFullLog, false, 1,
         "Both forms\n", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.times; ++i)
            hub()->processMessage(c.text, c.options, c.fromProject ? &m_project : nullptr);
        // No event loop runs between sending and reading, so the lines must be in the files when
        // processMessage() returns. EXPECT rather than ASSERT lets a failed row still move the
        // offsets, which keeps the following rows valid.
        EXPECT_EQ(newFullLog(), c.fullLog);
        EXPECT_EQ(newSessionLog(), c.sessionLog);
        EXPECT_EQ(takeNotifications(), c.notifications);
    }
}

TEST_F(RouterTest, ByteStringTextsAndNullTexts)
{
    hub()->processMessage("Bytes \xc3\xa9t\xc3\xa9.", moUTF8Text | moFullLog, nullptr);
    EXPECT_EQ(newFullLog(), "Bytes \xc3\xa9t\xc3\xa9\n");
    // The cast selects the byte string overload. A null text writes nothing, not even a line feed,
    // unlike the text "." above, which leaves an empty line.
    hub()->processMessage(static_cast<const char*>(nullptr), moUTF8Text | moFullLog, nullptr);
    hub()->processMessage(QString(), kOptFullLog | moUserNotification, nullptr);
    EXPECT_EQ(newFullLog(), "");
    EXPECT_TRUE(takeNotifications().isEmpty());
    // An object that is no project adds no name.
    QObject stranger;
    hub()->processMessage(QStringLiteral("No name"), kOptLogWindow, &stranger);
    EXPECT_EQ(newSessionLog(), "No name\n");
}

TEST_F(RouterTest, LongTextsAreCutBetweenCharacters)
{
    // 4-byte characters: the 2047-byte line holds 511 of them and its line feed.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(3000);
    hub()->processMessage(emoji, kOptFullLog, nullptr);
    const QByteArray line = newFullLog();
    EXPECT_LE(line.size(), 2047);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_TRUE(isValidUtf8(line));
    // 511 characters and the line feed take 511 * 4 + 1 = 2045 bytes; one more character would
    // need 2049 and pass the limit of 2047.
    EXPECT_EQ(line, QString::fromUtf8("\xf0\x9f\x98\x80").repeated(511).toUtf8() + '\n');

    // The text itself is cut to 4999 bytes: 1666 three-byte characters reach the notification.
    const QString euros = QString(QChar(0x20AC)).repeated(2000);
    // 1666 characters are 4998 bytes and a further one would make 5001. The 2047-byte limit
    // applies to log lines and not to this text.
    hub()->processMessage(euros, moTextObject | moUserNotification, nullptr);
    const QStringList notes = takeNotifications();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first(), QStringLiteral("New message | ") + QString(QChar(0x20AC)).repeated(1666));

    // A long name keeps its closing quote.
    RouterSender longName;
    longName.isProject = true;
    longName.utf8Name = QByteArray(3000, 'n');
    // routedLine() takes the sender and the time as arguments, so no file is involved. The 2047
    // bytes are the opening quote, 2044 letters, the closing quote and the line feed; the message
    // text itself no longer fits.
    const QByteArray named = MainWndController::routedLine("text", kOptLogWindow, longName, kNow);
    EXPECT_EQ(named.size(), 2047);
    EXPECT_TRUE(named.startsWith("\"nnnn"));
    EXPECT_TRUE(named.endsWith("n\"\n"));
}

TEST_F(RouterTest, FourThreadsWriteWholeLinesInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Each text is unique, so the dropping of repeated lines cannot change the count.
                // The two non-ASCII characters take two and three bytes, which makes a torn write
                // visible.
                const QString text = QStringLiteral("thread %1 line %2 \u00e9\u4e2d.").arg(t).arg(i);
                MainWndController::shared()->processMessage(text, moTextObject | moLogWindow | moFullLog | moTime,
                                                            nullptr);
            }
        });
    }
    // The main thread waits for the readers without running its event loop: no reader may wait for it.
    for (std::thread& th : threads)
        th.join();

    const QByteArray sessionAdded = newSessionLog();
    const QList<QByteArray> full = newFullLog().split('\n');
    const QList<QByteArray> session = sessionAdded.split('\n');
    ASSERT_EQ(full.size(), kThreads * kLines + 1); // the text after the last line feed is empty
    EXPECT_TRUE(full.last().isEmpty());
    // Equal lists mean that the two writes of one message are not separated by a message from
    // another thread.
    EXPECT_EQ(full, session) << "both logs hold the same lines in the same order";

    static const QRegularExpression form(QStringLiteral("^2026-03-04 05:06:07 thread (\\d) line (\\d+) \u00e9\u4e2d$"));
    int next[kThreads] = {0, 0, 0, 0};
    for (qsizetype i = 0; i + 1 < full.size(); ++i) {
        const QRegularExpressionMatch m = form.match(QString::fromUtf8(full.at(i)));
        ASSERT_TRUE(m.hasMatch()) << full.at(i).constData();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]) << "lines of one thread keep their order";
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);

    // The window gets the same text once the main thread runs its queue.
    QCoreApplication::processEvents();
    // Only the end is compared, so whatever the view held before does not matter.
    EXPECT_TRUE(drawer()->viewText().endsWith(QString::fromUtf8(sessionAdded)));
}

TEST_F(RouterTest, AReaderNeverWaitsForTheMainThread)
{
    // The main thread blocks on the reader (as it does when it stops a run) while the reader routes
    // window lines; the reader must finish on its own.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread reader([&done] {
        for (int i = 0; i < 50; ++i)
            MainWndController::shared()->processMessage(QStringLiteral("reader %1").arg(i),
                                                        moTextObject | moLogWindow | moFullLog, nullptr);
        done.set_value();
    });
    // The limited wait turns a deadlock into a failed test instead of a run that hangs.
    const bool ended = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (ended)
        reader.join();
    else
        reader.detach();
    ASSERT_TRUE(ended) << "the reader was blocked by the waiting main thread";
    EXPECT_EQ(newSessionLog().count('\n'), 50);
}

TEST_F(RouterTest, OlderEntryPoint)
{
    // Here the text keeps its final dot, and types 1, 2 and 5 put " -- " before it in the window
    // log. A message for the window is also copied to the full log without time, name or dashes,
    // except for type 5. Type 0 ignores its text, and a line feed already at the end of a text is
    // not doubled.
    const struct {
        const char* name;
        QString text;
        qint32 type;
        quint8 target;
        bool fromRunner;
        QByteArray fullLog;
        QByteArray sessionLog;
    } cases[] = {
        {"type 0 to the window: one blank line in both logs", "ignored", 0, tpLog, false, "\n", "\n"},
        {"type 5: window only", "Only the window.", 5, tpLog, false, "", " -- Only the window.\n"},
        {"full log without time or name", "Closing...\n", 1, tpFullLog, true, "Closing...\n", ""},
        {"window with the runner's name", "Archived", 1, tpLog, true, "Archived\n", "\"Alpha\"  -- Archived\n"},
        {"window with time", "Timed", 2, tpLog | tpTime, false, "Timed\n", " 4 Mar 2026, 05:06:07   -- Timed\n"},
        {"as it is with tpSpace", "Spaced", 3, tpLog | tpSpace, false, "Spaced\n", "Spaced\n"},
        {"an empty text makes no line", "", 1, tpLog, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub()->sendTextInfo(c.text, c.type, c.target, c.fromRunner ? &m_runner : nullptr);
        EXPECT_EQ(newFullLog(), c.fullLog);
        EXPECT_EQ(newSessionLog(), c.sessionLog);
    }

    hub()->sendTextInfo(QStringLiteral("Note"), 1, tpMessage, &m_runner);
    EXPECT_EQ(takeNotifications(), QStringList{"Project \"Alpha\" | Note"});
}

TEST_F(RouterTest, StatusLine)
{
    // The dot rule differs from that of the logs: one final dot goes unless the text ends in
    // three, so "ab.." becomes "ab." here.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("Done."), QStringLiteral("Done")},
        {QStringLiteral("Wait..."), QStringLiteral("Wait...")},
        {QStringLiteral("ab.."), QStringLiteral("ab.")},
        {QStringLiteral("."), QStringLiteral("")},
        {QString(), QStringLiteral("")},
    };
    for (const auto& c : cases) {
        hub()->setStringToStatus(c.text);
        EXPECT_EQ(hub()->statusString(), c.shown) << c.text.toStdString();
        // Even a null text leaves an empty string that is not null.
        EXPECT_FALSE(hub()->statusString().isNull());
    }
    // Off the main thread nothing changes.
    std::thread([] { MainWndController::shared()->setStringToStatus(QStringLiteral("from a reader")); }).join();
    EXPECT_EQ(hub()->statusString(), QStringLiteral(""));

    // The older entry point sets it for no runner, or for the archive project shown while the
    // archive kit shows: another kit's status line keeps that kit's messages.
    const int kitBefore = ICommon::currentFunctionKit();
    ICommon::setCurrentFunctionKit(fkArchive);
    hub()->sendTextInfo(QStringLiteral("Ready."), 1, tpStatus, nullptr);
    EXPECT_EQ(hub()->statusString(), QStringLiteral("Ready"));
    hub()->sendTextInfo(QStringLiteral("Not shown"), 1, tpStatus, &m_runner);
    EXPECT_EQ(hub()->statusString(), QStringLiteral("Ready"));
    hub()->setCurrentBackup(&m_runner);
    hub()->sendTextInfo(QStringLiteral("Shown"), 1, tpStatus, &m_runner);
    EXPECT_EQ(hub()->statusString(), QStringLiteral("Shown"));
    // The runner is still the current backup, so only the change of kit can keep this message out.
    ICommon::setCurrentFunctionKit(fkSynchron);
    hub()->sendTextInfo(QStringLiteral("Archive line"), 1, tpStatus, &m_runner);
    EXPECT_EQ(hub()->statusString(), QStringLiteral("Shown"));
    // The hub outlives the fixture and must not keep a pointer to its runner.
    hub()->setCurrentBackup(nullptr);
    ICommon::setCurrentFunctionKit(kitBefore);
}

TEST_F(RouterTest, LogFunctionsOfTheCoreServicesArrive)
{
    // These calls do not name the hub; they reach it through the hooks installed in SetUp. The
    // first writes to the full log only and loses its final dot, the second to the window log
    // only.
    QVUtilLog("Mounted %@.", "/media/Backup");
    QVLogWindowOut("%ld files", 3);
    EXPECT_EQ(newFullLog(), "Mounted /media/Backup\n");
    EXPECT_EQ(newSessionLog(), "3 files\n");
}

TEST_F(RouterTest, NothingIsWrittenWhileCollectionIsOff)
{
    // The logs are closed before their files are removed, and removed before the message is sent,
    // so a file found afterwards could only have been created by that message.
    hub()->closeAndTrimLogs();
    QFile::remove(m_fullLogPath);
    QFile::remove(sessionLog());
    CBackupContainer::m_globalBackupContainer.setCollectLogs(false);
    hub()->processMessage(QStringLiteral("unseen"), moTextObject | moLogWindow | moFullLog, nullptr);
    EXPECT_FALSE(QFileInfo::exists(sessionLog()));
    EXPECT_TRUE(QDir(workspace() + QStringLiteral("/Logs")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty());
    // The window still shows it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(drawer()->viewText().endsWith(QStringLiteral("unseen\n")));
    CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
}
