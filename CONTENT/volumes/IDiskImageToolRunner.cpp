#include "IDiskImageToolRunner.h"

#include "ICommon.h"
#include "QVOpenQuestions.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

IDiskImageToolRunner::WaitNotice g_waitNotice;
IDiskImageToolWaitInput* g_waitInput = nullptr;
int g_waitDepth = 0;
// The depth at which the waits begun close at a quit; -1 none.
int g_quitEndsWaitDepth = -1;

// Once the program quits, its windows are no one's to draw or lay out any more, and the work that
// waits for the tool may have left what they show half changed: while the tool's end is fetched,
// the views are kept off their data. Nothing reaches a window, a widget (their deletion aside) or
// an item model, so no view paints, lays out or hears of a row that a model's own timer or queued
// call would change; what brings the tool's end (its process watcher, the rooted helper's thread)
// is none of these.
class ViewsHeldOff : public QObject {
public:
    ViewsHeldOff() { QCoreApplication::instance()->installEventFilter(this); }
    ~ViewsHeldOff() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool view = receiver->isWidgetType() || receiver->isWindowType()
                          || qobject_cast<QAbstractItemModel*>(receiver) != nullptr;
        return view && event->type() != QEvent::DeferredDelete;
    }
};

} // namespace

IDiskImageToolRunner::~IDiskImageToolRunner() = default;

void IDiskImageToolRunner::setWaitNotice(WaitNotice notice)
{
    g_waitNotice = std::move(notice);
}

void IDiskImageToolRunner::noticeWait(const QString& text)
{
    if (g_waitNotice)
        g_waitNotice(text);
}

void IDiskImageToolRunner::setWaitInput(IDiskImageToolWaitInput* gate)
{
    g_waitInput = gate;
}

bool IDiskImageToolRunner::isWaiting()
{
    return g_waitDepth > 0;
}

bool IDiskImageToolRunner::waitsWithoutBlocking()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && QThread::currentThread()->loopLevel() > 0;
}

DiskImageToolResult IDiskImageToolRunner::awaitWithoutBlocking(const DiskImageToolCall& call, const Starter& start)
{
    return awaitWithoutBlocking(waitTextForCall(call), start);
}

bool IDiskImageToolRunner::runLettingEventsIn(const QString& waitText, std::function<void()> work)
{
    if (!work)
        return true;
    if (!waitsWithoutBlocking()) {
        work();
        return true;
    }
    const DiskImageToolResult end = awaitWithoutBlocking(waitText, [&work](const Finished& finished) {
        QThread* worker = QThread::create(std::move(work));
        auto* receiver = new QObject;
        QObject::connect(worker, &QThread::finished, receiver, [worker, receiver, finished] {
            worker->wait();
            worker->deleteLater();
            receiver->deleteLater();
            DiskImageToolResult done;
            done.exited = true;
            done.exitCode = 0;
            finished(done);
        });
        worker->start();
    });
    return end.started();
}

DiskImageToolResult IDiskImageToolRunner::awaitWithoutBlocking(const QString& waitText, const Starter& start)
{
    // The end may come after this wait has returned (its loop ended by a quit of the application):
    // what the end writes lives as long as whichever of the two needs it.
    struct Wait {
        DiskImageToolResult result;
        bool ended = false;
        bool closedByQuit = false;
        QEventLoop* loop = nullptr;
    };
    const auto wait = std::make_shared<Wait>();
    start([wait](const DiskImageToolResult& end) {
        wait->result = end;
        wait->ended = true;
        if (wait->loop)
            wait->loop->quit();
    });
    if (wait->ended)
        return wait->result;
    // A wait that a quit closes is one of the open questions while it lasts.
    std::unique_ptr<QVOpenQuestions::Open> question;
    if (g_quitEndsWaitDepth == g_waitDepth) {
        const auto close = [wait] {
            wait->closedByQuit = true;
            if (wait->loop)
                wait->loop->quit();
        };
        if (QVOpenQuestions::isClosing())
            close();
        else
            question = std::make_unique<QVOpenQuestions::Open>(close);
    }
    bool told = false;
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, [&told, &waitText] {
        told = true;
        noticeWait(waitText);
    });
    notice.start(kWaitNoticeMSecs);
    // The tool's end comes through the event loop, so the wait turns one. It may turn inside another
    // tool's end (the image is detached once the copy has ended): that tool's watcher hands nothing on
    // meanwhile, and a stop, a quit or a sleep that comes now only marks the run; the step that waits
    // ends it once this returns.
    // The user's input comes through the gate, which passes on only what may act now: a click is
    // taken for what its control showed when it was pressed, never kept for after the wait.
    IDiskImageToolWaitInput* const gate = g_waitInput;
    ++g_waitDepth;
    if (gate)
        gate->waitBegins();
    QEventLoop loop;
    wait->loop = &loop;
    while (!wait->ended && !wait->closedByQuit) {
        // A loop that cannot run (the application is quitting) ends here; the tool's end is waited
        // for below.
        if (loop.exec(gate ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) != 0)
            break;
        if (!wait->ended && QCoreApplication::closingDown())
            break;
    }
    wait->loop = nullptr;
    question.reset();
    // Every event loop was told to end (a quit): no loop runs any more on this thread, so the tool's
    // end is fetched from the event queue until it has come, with the windows held off.
    const bool quit = !wait->ended && !wait->closedByQuit && !QCoreApplication::closingDown();
    if (quit) {
        const ViewsHeldOff heldOff;
        while (!wait->ended && !QCoreApplication::closingDown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    if (gate)
        gate->waitEnds();
    --g_waitDepth;
    if (told)
        noticeWait(QString());
    if (!wait->ended) {
        DiskImageToolResult unfinished;
        unfinished.startError = wait->closedByQuit
                                    ? QStringLiteral("The wait for the disk image tool was closed by the quit")
                                    : QStringLiteral("The wait for the disk image tool was ended before the tool ended");
        unfinished.quitMeanwhile = wait->closedByQuit;
        return unfinished;
    }
    DiskImageToolResult result = wait->result;
    result.quitMeanwhile = quit;
    return result;
}

IDiskImageToolRunner::QuitEndsWait::QuitEndsWait()
    : m_outerDepth(g_quitEndsWaitDepth)
{
    g_quitEndsWaitDepth = g_waitDepth;
}

IDiskImageToolRunner::QuitEndsWait::~QuitEndsWait()
{
    g_quitEndsWaitDepth = m_outerDepth;
}

QString IDiskImageToolRunner::waitTextForCall(const DiskImageToolCall& call)
{
    static const QList<QPair<QString, const char*>> doings = {
        {QStringLiteral("attach"), "attaching"},        {QStringLiteral("detach"), "detaching"},
        {QStringLiteral("create"), "creating"},         {QStringLiteral("resize"), "resizing"},
        {QStringLiteral("imageinfo"), "reading"},       {QStringLiteral("isencrypted"), "reading"},
        {QStringLiteral("chpass"), "changing the password of"}, {QStringLiteral("info"), "listing the attached images"},
    };
    const QString verb = call.arguments.value(0);
    QString doing = QStringLiteral("working");
    for (const auto& [name, text] : doings)
        if (name == verb)
            doing = QString::fromLatin1(text);
    // The image or volume it works on: the last argument that names a path.
    QString target;
    for (qsizetype i = call.arguments.size() - 1; i > 0 && target.isEmpty(); --i)
        if (call.arguments.at(i).startsWith(QLatin1Char('/')))
            target = QFileInfo(call.arguments.at(i)).fileName();
    return target.isEmpty() ? QStringLiteral("Waiting for the disk image tool: %1...").arg(doing)
                            : QStringLiteral("Waiting for the disk image tool: %1 \"%2\"...").arg(doing, target);
}

QString IDiskImageToolRunner::commandLineForCall(const DiskImageToolCall& call)
{
    return ICommon::commandLineFromArgsArray(QStringList{QStringLiteral("hdiutil")} + call.arguments);
}
