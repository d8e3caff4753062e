/*
 * Exercises the program's logging, status, identity and event-pump functions through the places
 * where their output ends up. Text passes from a log function to the full log file, to the
 * installed message router or to the installed message sender, and the fixture captures all three.
 * Router, sender, redrawer, debug flag and closing flag are process-wide, so a test that changes
 * one has to put it back before the next test runs. The thread tests use zero timers on the
 * application object as probes: such a timer fires only when the main thread's events are
 * processed.
 */
#include "QVLog.h"

#include "FullLogTestSupport.h"
#include "MessageOptions.h"
#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include "platform/Process.h"
#include "platform/ProcessRequest.h"
#include "platform/ProcessWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Captures what the log functions hand to the later layers, and reads the full log they write.
class QVLogTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        g_fullLogDebug = false;
        // Built after the workspace is up and dropped before it is torn down, so the reader does
        // not outlive the files it reads.
        m_fullLog.emplace();
        // Free log functions have no sending object, so the router must be handed a null sender
        // each time.
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            m_routed.append({text, options});
            EXPECT_EQ(sender, nullptr);
        });
        QVSetConnectMessageSender([this](qint64 type, const QByteArray& json) {
            m_messages.append({type, json});
            return true;
        });
    }
    void TearDown() override
    {
        g_fullLogDebug = false;
        m_fullLog.reset();
        // Both lambdas hold this fixture's address. Left installed, they would write into a
        // destroyed object at the next log call.
        QVSetMessageRouter(nullptr);
        QVSetConnectMessageSender(nullptr);
        WorkspaceFixture::TearDown();
    }

    // The "Text" of a debug message, read back by the JSON library.
    static QString textOf(const QByteArray& json)
    {
        cJSON* root = cJSON_Parse(json.constData());
        EXPECT_NE(root, nullptr) << json.constData();
        if (!root)
            return {};
        const cJSON* text = cJSON_GetObjectItemCaseSensitive(root, "Text");
        // The string belongs to the parsed tree, so it is copied into a QString before
        // cJSON_Delete frees it.
        const QString value = cJSON_IsString(text) ? QString::fromUtf8(text->valuestring) : QString();
        // The message must hold "Text" and no other member.
        EXPECT_EQ(cJSON_GetArraySize(root), 1);
        cJSON_Delete(root);
        return value;
    }

    // What the full log gained since the last look.
    QByteArray newFullLog()
    {
        // Read first, skip second: the skip moves the starting point past what was just read, so
        // each check sees only the lines its own step produced.
        const QByteArray added = m_fullLog->bytes();
        m_fullLog->skip();
        return added;
    }

    std::optional<FullLogReader> m_fullLog;
    QList<QPair<QString, qint64>> m_routed;
    QList<QPair<qint64, QByteArray>> m_messages;
};

} // namespace

TEST_F(QVLogTest, FullLogOnlyWhileDebugging)
{
    // SetUp left the debug flag off, so neither call may reach the file or the sender.
    QVFullLog("copy %@ to %@", "/a", "/b");
    QVDebugMessage("nothing %d", 1);
    EXPECT_TRUE(newFullLog().isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());

    g_fullLogDebug = true;
    QVFullLog("copy %@ to %@ (%ld files)", "/a", "/b", 12);
    QVFullLog("copy %@ to %@ (%ld files)", "/a", "/b", 12); // no repeat test for debug lines
    EXPECT_EQ(newFullLog(), "copy /a to /b (12 files)\ncopy /a to /b (12 files)\n");
}

TEST_F(QVLogTest, TraceAndMessageProduceNothing)
{
    // Debugging is on here, which shows that the silence of these two does not come from the flag.
    g_fullLogDebug = true;
    QVLog("trace %@", "x");
    QVMessage("message %@", "x");
    EXPECT_TRUE(newFullLog().isEmpty());
    EXPECT_TRUE(m_routed.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(QVLogTest, DebugMessageSplitsLines)
{
    g_fullLogDebug = true;
    // The arguments go in before the split. "first line\nsecond\n" then gives three messages, the
    // last one empty because the text ends with a line break.
    QVDebugMessage("first %@\nsecond\n", "line");
    ASSERT_EQ(m_messages.size(), 3);
    EXPECT_EQ(textOf(m_messages[0].second), "first line");
    EXPECT_EQ(textOf(m_messages[1].second), "second");
    EXPECT_EQ(textOf(m_messages[2].second), "");
    for (const auto& m : m_messages)
        EXPECT_EQ(m.first, 8);
}

TEST_F(QVLogTest, DebugMessageCarriesAnyTextUnchanged)
{
    g_fullLogDebug = true;
    // Characters that JSON must escape, stray braces, a tab and non-ASCII letters. The text goes
    // through a JSON parser on its way back, so a missing or doubled escape shows up as a
    // difference.
    const QString tricky = "say \"hi\" \\ back\\slash \t tab } { \u00e9\u4e2d </script>";
    QVDebugMessage("%@", tricky);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(textOf(m_messages[0].second), tricky);
    // A format without arguments is taken as it is.
    QVDebugMessage(tricky);
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_EQ(textOf(m_messages[1].second), tricky);
}

TEST_F(QVLogTest, DebugMessageWithoutFormatSendsNothing)
{
    g_fullLogDebug = true;
    // A null format is no message at all, while an empty one below is sent, so the function has to
    // tell null from empty.
    QVDebugMessage(QString());
    EXPECT_TRUE(m_messages.isEmpty());
    QVDebugMessage(QStringLiteral(""));
    EXPECT_EQ(m_messages.size(), 1) << "an empty text is still a message";
}

TEST_F(QVLogTest, RepeatedFullLogLinesAreWrittenOnce)
{
    // Only a line equal to the one just before it is dropped, so A B A stays whole. The last case
    // differs after 3000 equal bytes: a comparison that stopped at a fixed shorter length would
    // lose its second line.
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QByteArray written;
    } cases[] = {
        {"same line twice", {"A\n", "A\n"}, "A\n"},
        {"A B A", {"A\n", "B\n", "A\n"}, "A\nB\nA\n"},
        {"long line twice", {QByteArray(3000, 'L') + '\n', QByteArray(3000, 'L') + '\n'}, QByteArray(3000, 'L') + '\n'},
        {"long lines differing at the end",
         {QByteArray(3000, 'L') + "1\n", QByteArray(3000, 'L') + "2\n"},
         QByteArray(3000, 'L') + "1\n" + QByteArray(3000, 'L') + "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a known previous line. Without it, "A B A" would start with the A that
        // the case before it ended on, and its first line would be dropped as a repeat. The
        // separator itself is then skipped.
        setTextToFullLog("separator\n");
        newFullLog();
        for (const QByteArray& line : c.lines)
            setTextToFullLog(line);
        EXPECT_EQ(newFullLog(), c.written);
    }
    // A null pointer writes nothing. The cast states which kind of argument is meant.
    setTextToFullLog(static_cast<const char*>(nullptr));
    EXPECT_TRUE(newFullLog().isEmpty());
}

TEST_F(QVLogTest, DebugLinesDoNotChangeTheRememberedLine)
{
    g_fullLogDebug = true;
    setTextToFullLog("A\n");
    // The debug line B lands in the file but is not remembered, so the A after it is still
    // compared with the first A and dropped.
    QVFullLog("B");
    setTextToFullLog("A\n");
    EXPECT_EQ(newFullLog(), "A\nB\n");
}

TEST_F(QVLogTest, FullLogLinesStayWholeAcrossThreads)
{
    g_fullLogDebug = true;
    // Four threads with 200 lines each give 800 lines. No two texts are alike, so the repeat test
    // cannot remove one and the count can be exact.
    constexpr int kPerThread = 200;
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Odd and even numbers take different functions, so both ways into the same file
                // compete with each other.
                if (i % 2)
                    QVFullLog("thread %d line %d", t, i);
                else
                    setTextToFullLog(QStringLiteral("thread %1 line %2\n").arg(t).arg(i).toUtf8());
            }
        }));
    }
    for (QThread* th : threads)
        th->start();
    for (QThread* th : threads) {
        // A QThread must have finished before it is deleted, and the file may be read only when
        // the last writer is done.
        th->wait();
        delete th;
    }
    // Whole lines only: every line is one that a thread wrote, and every one is there.
    const QByteArray written = newFullLog();
    // The final line break is cut off before the split, which would otherwise yield an empty 801st
    // item. The test stops here if the break is missing, as the cut would then eat a real
    // character.
    ASSERT_TRUE(written.endsWith('\n'));
    const QList<QByteArray> lines = written.chopped(1).split('\n');
    EXPECT_EQ(lines.size(), 4 * kPerThread);
    const QRegularExpression whole(QStringLiteral("^thread [0-3] line [0-9]+$"));
    QSet<QByteArray> distinct;
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(whole.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
        distinct.insert(line);
    }
    // With 800 lines in all and 800 different ones, none was lost and none was written twice.
    EXPECT_EQ(distinct.size(), 4 * kPerThread);
}

TEST_F(QVLogTest, UtilLogAndLogWindowGoThroughTheRouter)
{
    QVUtilLog("Mounted %@", "/media/Backup");
    QVLogWindowOut("%ld files", 3);
    ASSERT_EQ(m_routed.size(), 2);
    // Text arrives at the router formatted, without a line break, and with the option that names
    // its target: the full log for one function, the log window for the other.
    EXPECT_EQ(m_routed[0], qMakePair(QString("Mounted /media/Backup"), kOptFullLog));
    EXPECT_EQ(m_routed[1], qMakePair(QString("3 files"), kOptLogWindow));
    QVSetMessageRouter(nullptr);
    QVUtilLog("nobody listens"); // no router: nothing happens
}

TEST_F(QVLogTest, FunctionStatus)
{
    EXPECT_EQ(QVFuncStatus("never::set"), "");
    // A null QString also compares equal to "", so the check above cannot tell them apart and this
    // one is needed.
    EXPECT_FALSE(QVFuncStatus("never::set").isNull());
    EXPECT_EQ(QVFuncStatus(QString()), "");
    QVSetFuncStatus("CVolumeMounter::mountLocation", "Mount of %@ failed (%d)", "smb://nas/share", 13);
    EXPECT_EQ(QVFuncStatus("CVolumeMounter::mountLocation"), "Mount of smb://nas/share failed (13)");
    // A new status replaces the old one under the same name; they do not add up.
    QVSetFuncStatus("CVolumeMounter::mountLocation", "second");
    EXPECT_EQ(QVFuncStatus("CVolumeMounter::mountLocation"), "second");
    QVSetFuncStatus(QString(), "ignored");
    // A null text can be set for a name and reads back as empty.
    QVSetFuncStatus("CVolumeMounter::mountVolume", QString());
    EXPECT_EQ(QVFuncStatus("CVolumeMounter::mountVolume"), "");
}

TEST_F(QVLogTest, Identity)
{
    makeBundle({{"CFBundleIdentifier", "com.mellorin.MellorinVessora"},
                {"CFBundleName", "Mellorin Vessora"},
                {"Pref identifier", "com.mellorin.MellorinVessora"}});
    EXPECT_EQ(mainAppId(), "com.mellorin.MellorinVessora");
    EXPECT_EQ(mainPrefId(), "com.mellorin.MellorinVessora");
    EXPECT_EQ(QVAppName(), "Mellorin Vessora");

    // Without its own entry the preference identifier stays empty and does not fall back to the
    // bundle identifier. The application name does have a fallback.
    makeBundle({{"CFBundleIdentifier", "com.example.other"}});
    EXPECT_TRUE(mainPrefId().isEmpty());
    EXPECT_EQ(QVAppName(), "Quorvin");
    EXPECT_EQ(QVAppNameFromInfo({}), "Quorvin");
    // An empty name in the bundle counts as a missing one.
    EXPECT_EQ(QVAppNameFromInfo({{"CFBundleName", ""}}), "Quorvin");
}

TEST(QVLogThreadTest, MainThread)
{
    EXPECT_TRUE(QVMainThread());
    // Starts as true so that the false expected at the end can only come from the thread having
    // run.
    bool elsewhere = true;
    QThread* th = QThread::create([&] { elsewhere = QVMainThread(); });
    th->start();
    // After wait() the thread has finished, so its plain bool can be read without a lock.
    th->wait();
    delete th;
    EXPECT_FALSE(elsewhere);
}

TEST(QVLogThreadTest, ProcessEventsRunsQueuedWorkUntilClosing)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    QVProcessEvents();
    EXPECT_TRUE(ran);

    // While the program is closing the pump must return without a pass, so the timer queued next
    // stays pending.
    g_appClosing = true;
    ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    QVProcessEvents();
    EXPECT_FALSE(ran);
    g_appClosing = false;
    // Proves the timer was held back rather than lost. It also has to fire before the test
    // returns, because its lambda refers to the local `ran`.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// A loop over thousands of items calls it for each: queued work still runs while the loop goes on,
// but not once a call.
TEST(QVLogThreadTest, ProcessEventsNowAndThenKeepsALongLoopAliveWithoutAPassPerCall)
{
    int ran = 0;
    int calls = 0;
    bool queued = false;
    // The ten-second limit below ends the loop with a failed count instead of a hang if no pass
    // ever comes.
    QElapsedTimer loop;
    loop.start();
    // Work is queued again each time it has run: `ran` counts the passes that let it through.
    while (ran < 3 && loop.elapsed() < 10000) {
        if (!queued) {
            queued = true;
            QTimer::singleShot(0, qApp, [&] {
                ++ran;
                queued = false;
            });
        }
        QVProcessEventsNowAndThen();
        ++calls;
    }
    EXPECT_EQ(ran, 3);
    // Three passes must have taken at least 31 calls. A pump that made a pass at each call would
    // stop after about three.
    EXPECT_GT(calls, 10 * ran);
    // If the loop ran out of time, a timer may still be queued with references to these locals, so
    // it is let through now.
    QCoreApplication::processEvents();
}

TEST(QVLogThreadTest, ProcessEventsElsewhereDoesNothing)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    QThread* th = QThread::create([] { QVProcessEvents(); });
    th->start();
    th->wait();
    delete th;
    EXPECT_FALSE(ran);
    // The timer was still waiting in the main thread's queue. Running it here shows that and
    // leaves nothing pointing at `ran`.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// Inside the handling of a tool's output or end the pump makes no pass: queued work waits for the
// event loop, and runs once the handler has returned.
TEST(QVLogThreadTest, ProcessEventsInsideAToolsOutputOrEndDoesNothing)
{
    auto tool = platform::Process::start(
        platform::ProcessRequest(QStringLiteral("/bin/echo"), {QStringLiteral("line")}));
    ASSERT_TRUE(tool);
    platform::ProcessWatcher watcher(std::move(tool));
    bool ran = false;
    // Both results start as true, so a handler that is not called at all fails the test instead of
    // passing it.
    bool ranInOutput = true;
    bool ranInEnd = true;
    bool ended = false;
    QObject::connect(&watcher, &platform::ProcessWatcher::readyReadStandardOutput, qApp, [&](const QByteArray&) {
        // Each handler resets the probe before queuing its own timer, so a timer that fired
        // earlier cannot be mistaken for a pass made inside this handler.
        ran = false;
        QTimer::singleShot(0, qApp, [&] { ran = true; });
        QVProcessEvents();
        QVProcessEventsNowAndThen();
        ranInOutput = ran;
    });
    QObject::connect(&watcher, &platform::ProcessWatcher::finished, qApp, [&] {
        ran = false;
        QTimer::singleShot(0, qApp, [&] { ran = true; });
        QVProcessEvents();
        ranInEnd = ran;
        ended = true;
    });
    // The output and end signals arrive while qWaitFor runs the event loop. Stopping here on a
    // timeout avoids judging handlers that did not run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_FALSE(ranInOutput);
    EXPECT_FALSE(ranInEnd);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
    // Outside them it passes as before.
    ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    QVProcessEvents();
    EXPECT_TRUE(ran);
}

// The windows' redrawer gets the view at once, on the main thread only; without one, or without a
// view, nothing happens.
TEST(QVLogThreadTest, ControlRedrawGoesToTheInstalledRedrawerOnTheMainThread)
{
    QObject view;
    QVControlRedraw(&view);
    QList<QObject*> redrawn;
    QVSetControlRedrawer([&redrawn](QObject* v) { redrawn.append(v); });
    QVControlRedraw(&view);
    QVControlRedraw(nullptr);
    QThread* th = QThread::create([&view] { QVControlRedraw(&view); });
    th->start();
    th->wait();
    delete th;
    // The redrawer refers to the local list and must be gone before the test returns.
    QVSetControlRedrawer(nullptr);
    QVControlRedraw(&view);
    // Of the five calls only the second counts: the first has no redrawer yet, the third no view,
    // the fourth the wrong thread, and the last comes after the removal.
    EXPECT_EQ(redrawn, QList<QObject*>{&view});
}
