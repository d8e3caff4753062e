// A wait for the disk-image tool on the main thread, while its event loop runs, keeps that loop
// running (the window draws, its timers fire), takes no user input, and tells the status line what
// it waits for once it lasts; the line is given back when the tool has ended. The stand-in tool ends only when the test lets it
// go from inside that notice, which the main thread can give only while it keeps running.
#include "DiskImageToolRunner.h"

#include "TestSupport.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Waits (at most 30 s) for a line on the FIFO named by its last argument, then answers.
const char kStandIn[] = R"(#!/bin/sh
for last in "$@"; do :; done
if timeout 30 sh -c 'read line < "$0"' "$last"; then
    echo "hdiutil: detach: \"$last\" detached."
    exit 0
fi
echo "hdiutil: never let go"
exit 9
)";

// The stand-in tool, and the FIFO it waits on, named as the volume it detaches.
class DiskImageToolWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tool = dir.filePath(QStringLiteral("hdiutil"));
        ASSERT_TRUE(testsupport::writeFile(tool, kStandIn));
        ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        fifo = dir.filePath(QStringLiteral("Backup Disk"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    // The stand-in's detach of the FIFO, called from the running event loop as the program's
    // windows call it.
    DiskImageToolResult detachFromTheEventLoop() const
    {
        DiskImageToolRunner runner(tool);
        DiskImageToolCall call;
        call.arguments = {QStringLiteral("detach"), fifo};
        DiskImageToolResult result;
        QEventLoop program;
        QTimer::singleShot(0, &program, [&] {
            result = runner.run(call);
            program.quit();
        });
        program.exec();
        return result;
    }

    QTemporaryDir dir;
    QString tool;
    QString fifo;
};

TEST_F(DiskImageToolWait, TheMainThreadKeepsRunningAndTheStatusLineSaysWhatItWaitsFor)
{
    QStringList notices;
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
        notices << text;
        if (!text.isEmpty()) {
            // Only a main thread that still runs gets here: let the tool go.
            QFile release(fifo);
            if (release.open(QIODevice::WriteOnly))
                release.write("go\n");
        }
    });
    const DiskImageToolResult result = detachFromTheEventLoop();
    IDiskImageToolRunner::setWaitNotice(nullptr);

    EXPECT_TRUE(result.success()) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("detached")) << result.out.toStdString();
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Waiting for the disk image tool: detaching \"Backup Disk\"..."),
                                    QString()}));
}

TEST_F(DiskImageToolWait, AToolThatCannotStartAnswersAtOnceAndTellsNothing)
{
    QStringList notices;
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) { notices << text; });
    DiskImageToolRunner missing(QStringLiteral("/nonexistent/hdiutil"));
    DiskImageToolCall call;
    call.arguments = {QStringLiteral("info")};
    EXPECT_FALSE(missing.run(call).started());
    IDiskImageToolRunner::setWaitNotice(nullptr);
    EXPECT_TRUE(notices.isEmpty());
}

// A window that counts what reaches it.
class CountingWindow : public QWindow {
public:
    int received = 0;

protected:
    bool event(QEvent* event) override
    {
        ++received;
        return QWindow::event(event);
    }
};

// A model of rows for a view, counting what reaches it.
class CountingModel : public QAbstractListModel {
public:
    int received = 0;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

protected:
    bool event(QEvent* event) override
    {
        ++received;
        return QAbstractListModel::event(event);
    }
};

// A quit while the tool works ends every event loop; the tool's end is still waited for, and while
// it is, nothing reaches the program's windows or item models: the work that waits may have left what
// they show half changed.
TEST_F(DiskImageToolWait, AfterAQuitTheToolsEndIsWaitedForWithTheWindowsHeldOff)
{
    CountingWindow window;
    CountingModel model;
    int receivedAtQuit = -1;
    int modelReceivedAtQuit = -1;
    bool released = false;
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
        if (text.isEmpty() || receivedAtQuit >= 0)
            return;
        QCoreApplication::exit(0);
        receivedAtQuit = window.received;
        modelReceivedAtQuit = model.received;
        // A redraw asked for now would come before the tool can end: the tool is let go only by a
        // timer of the queue's, which comes after it.
        QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest));
        QCoreApplication::postEvent(&model, new QEvent(QEvent::User));
        QTimer::singleShot(0, [&] {
            QFile release(fifo);
            released = release.open(QIODevice::WriteOnly) && release.write("go\n") == 3;
        });
    });
    const DiskImageToolResult result = detachFromTheEventLoop();
    IDiskImageToolRunner::setWaitNotice(nullptr);
    const int receivedInWait = window.received - receivedAtQuit;
    const int modelReceivedInWait = model.received - modelReceivedAtQuit;
    // Later tests run event loops again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    ASSERT_GE(receivedAtQuit, 0) << "the wait never lasted";
    EXPECT_TRUE(released);
    EXPECT_TRUE(result.success()) << result.out.toStdString();
    EXPECT_TRUE(result.quitMeanwhile);
    EXPECT_EQ(receivedInWait, 0);
    EXPECT_EQ(modelReceivedInWait, 0);
}

} // namespace
