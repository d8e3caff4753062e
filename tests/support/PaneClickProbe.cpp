// A second program for the tests of a click on the backup kit's process button while a run waits for
// the disk-image tool: the backup pane as main() builds it (its list, run engine, controller and
// window, and the gate that main puts before the user's input during such a wait), on an X server,
// clicked by xdotool as a user clicks it, through the window system.
//   pane_click_probe BUNDLE DEST ADMIN VERB [QUIT]
// DEST: the folder on a mounted volume the project's disk image goes into; ADMIN: 1 for
// administrator rights, else 0; VERB: attach or detach, the tool's wait the click comes in. The tool
// is the bundle's; it waits while the file "gate-VERB" in the home folder exists, which the probe
// makes and removes once the click has come through the window system (or it would have: the
// window's move, asked for after the click, came).
// Environment: DISPLAY, QT_QPA_PLATFORM=xcb. Standard input: the password line of the user.
// It prints "message=<base64>" for each line of the log, "status=<base64 of the status line>" and
// "pending=<0|1>" (a stop waits for the wait's end) once the click has come, "result=<code>" at each
// run's end, and at last "runs=<runs started>" and "ends=<runs ended>".
// QUIT (menu-quit, menu-cancel, key-quit or key-cancel): instead of the stop, the user quits from the
// main window as main builds it, through its File menu or its key, and answers the question that
// shows "Terminate and Quit" or "Cancel". The probe prints "asked=<1 if the question showed while
// the tool still waited, else 0>" as it shows, "quits=<times the hub asked the program to quit>" and
// "quitDecided=<0|1>" at last.
#include "Backup3DiskImage.h"
#include "Backup3PaneWindow.h"
#include "DiskImageToolWaitGate.h"
#include "IAuthorizer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3Processor.h"
#include "IDiskImage.h"
#include "IDiskImageToolRunner.h"
#include "ILocation.h"
#include "IQVProcessIndicatorView.h"
#include "IQV3MainWindow.h"
#include "IVolumeBase.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndQuestionDialogs.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Calls what is armed once the window has been moved: the window system hands its events on in the
// order they came, so the input sent before the move has been handed on (or held back) by then.
class MoveWatch : public QObject {
public:
    std::function<void()> armed;
    QPoint to;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move && armed && static_cast<QWidget*>(watched)->pos() == to)
            std::exchange(armed, nullptr)();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: pane_click_probe BUNDLE DEST 0|1 attach|detach [menu-quit|menu-cancel|key-quit|key-cancel]\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    const QString dest = QFile::decodeName(argv[2]);
    const QString verb = QString::fromLatin1(argv[4]);
    const QString quitHow = argc == 6 ? QString::fromLatin1(argv[5]) : QString();
    std::string password;
    for (int c = 0; (c = std::getchar()) != EOF && c != '\n';)
        password.push_back(char(c));

    // As main() installs them.
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromStdString(password));
    QVAdminRights::setShared(&authorizer);
    DiskImageToolWaitGate toolWaitInput;
    IDiskImage::installLocationFactory();
    Backup3DiskImage::installFactory();
    IVolumeBase::shared().fill();
    int runs = 0;
    QVSetMessageRouter([&runs](const QString& text, qint64, QObject*) {
        if (text == QLatin1String("Backup has started"))
            ++runs;
        print("message", text.toUtf8().toBase64());
    });

    IBackup3Container list;
    IBackup3Processor engine;
    engine.setContainer(&list);
    engine.setToolPath(QStringLiteral("/usr/bin/rsync"));
    IBackup3RunEngine::setShared(&engine);
    list.setRunEngine(&engine);
    IBackup3Controller pane(&list);
    engine.setPrompter(&pane);
    IDiskImageToolRunner::setWaitNotice([&pane](const QString& text) { pane.showWaitNotice(text); });
    Backup3PaneWindow window(&pane);

    IBackup3* project = list.createNewBackup3(QStringLiteral("Imaged"));
    // The same project at every start: its image is the one made at the first.
    project->setUUID(QStringLiteral("0C0C0C0C-2222-4333-8444-666666666666"));
    project->setFileName(QStringLiteral("Imaged_") + project->UUID());
    ILocationPtr source = ILocation::create();
    if (!source->setupWithPath(QDir::home().filePath(QStringLiteral("data"))))
        return 65;
    project->addSrcLocation(source);
    ILocationPtr to = ILocation::create();
    if (!to->setupWithPath(dest))
        return 66;
    project->setDestLocation(to);
    project->setUseAdminPrivileges(std::strcmp(argv[3], "1") == 0);
    project->setBackupTargetType(kB3TargetDiskImage);
    project->setDIMaxSizeType(1);
    project->setDIMaxSizeCustomValue(0.05);
    list.setCurrentBackup3ByIndex(0);
    pane.eventProjectListChanged();

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(window.listView(), 1);
    layout->addWidget(window.statusView());
    host.resize(640, 360);
    host.move(0, 0);
    host.show();
    // The main window with its menus and the hub's quit question, as main builds them.
    MainWndController* hub = MainWndController::shared();
    std::unique_ptr<MainMenu> mainMenu;
    std::unique_ptr<MainWndQuestionDialogs> questions;
    int quits = 0;
    if (!quitHow.isEmpty()) {
        mainMenu = std::make_unique<MainMenu>();
        hub->setMainWindowView(mainMenu.get());
        mainMenu->createMainWindow();
        questions = std::make_unique<MainWndQuestionDialogs>(hub);
        hub->setQuestions(questions.get());
        QObject::connect(hub, &MainWndController::quitRequested, &app, [&quits] { ++quits; });
        IQV3MainWindow* main = mainMenu->mainWindow3();
        main->move(0, 0);
        main->show();
        main->activateWindow();
        // The quit's key goes to the active window.
        QEventLoop shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &shown, [&] {
            if (main->windowHandle() && main->windowHandle()->isExposed() && main->isActiveWindow())
                shown.quit();
        });
        poll.start(20);
        QTimer::singleShot(30000, &shown, &QEventLoop::quit);
        shown.exec();
        if (!main->isActiveWindow())
            print("active", "0");
    }
    MoveWatch moved;
    host.installEventFilter(&moved);
    const QString windowId = QString::number(host.winId());
    int place = 0;
    // Moves the window (after whatever input was sent before) and calls then once the move has come.
    const auto afterAMove = [&](std::function<void()> then) {
        moved.armed = std::move(then);
        place = place == 0 ? 20 : 0;
        moved.to = QPoint(place, place);
        if (!xdotool({QStringLiteral("windowmove"), windowId, QString::number(place),
                      QString::number(place)}))
            print("xdotool", "failed");
    };

    int ends = 0;
    QEventLoop loop;
    QObject::connect(&engine, &IBackup3Processor::runFinished, &loop, [&](qint64 result) {
        ++ends;
        print("result", QByteArray::number(result));
    });
    const QString gate = QDir::home().filePath(QStringLiteral("gate-") + verb);
    QFile held(gate);
    if (!held.open(QIODevice::WriteOnly))
        return 67;
    held.close();
    const QString doing = verb == QLatin1String("attach") ? QStringLiteral("attaching") : QStringLiteral("detaching");
    bool clicked = false;
    const auto clickAt = [](QWidget* widget, const QPoint& local) {
        const QPoint at = widget->mapToGlobal(local);
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("1")}))
            print("xdotool", "failed");
    };
    // The quit's question: once it is on the screen the user answers it, and once it has closed on
    // that answer the tool goes on.
    const auto quitQuestion = [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->objectName() == QLatin1String("quitQuestion") ? box : nullptr;
    };
    bool answered = false;
    QTimer questionWatch;
    QObject::connect(&questionWatch, &QTimer::timeout, &app, [&] {
        QMessageBox* box = quitQuestion();
        const bool showing = box != nullptr;
        if (answered) {
            if (!showing) {
                questionWatch.stop();
                QFile::remove(gate);
            }
            return;
        }
        if (!showing || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        answered = true;
        print("asked", IDiskImageToolRunner::isWaiting() && QFile::exists(gate) ? "1" : "0");
        const QString answer = quitHow.endsWith(QLatin1String("-quit")) ? QStringLiteral("Terminate and Quit")
                                                                        : QStringLiteral("Cancel");
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer)
                clickAt(button, button->rect().center());
    });
    if (!quitHow.isEmpty())
        questionWatch.start(20);
    // Should the quit not have shown its question while the tool waits, the tool goes on once the
    // input has come; the question is answered whenever it shows.
    const auto toolGoesOnUnasked = [&] {
        afterAMove([&] {
            if (!answered && !quitQuestion())
                QFile::remove(gate);
        });
    };
    // The user quits where the screen shows it: the File menu's Quit item, or the key over the window.
    const std::function<void()> quitNow = [&] {
        IQV3MainWindow* main = mainMenu->mainWindow3();
        if (quitHow.startsWith(QLatin1String("key"))) {
            const QPoint at = main->mapToGlobal(main->rect().center());
            if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                          QStringLiteral("key"), QStringLiteral("ctrl+q")}))
                print("xdotool", "failed");
            toolGoesOnUnasked();
            return;
        }
        QMenu* file = mainMenu->menuNamed(QStringLiteral("File"));
        QMenuBar* bar = main->menuBar();
        clickAt(bar, bar->actionGeometry(file->menuAction()).center());
        // Once the click has come, the menu shows: its Quit item is clicked where it shows.
        afterAMove([&, file, main] {
            if (file->isVisible()) {
                QAction* quit = main->findChild<QAction*>(QStringLiteral("actionQuit"));
                clickAt(file, file->actionGeometry(quit).center());
            } else {
                print("menu", "0");
            }
            toolGoesOnUnasked();
        });
    };
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
        pane.showWaitNotice(text);
        if (clicked || !text.contains(doing))
            return;
        clicked = true;
        if (!quitHow.isEmpty()) {
            quitNow();
            return;
        }
        // The user clicks the button where the screen shows it: the stop it shows now.
        IQVProcessIndicatorView* indicator = window.processIndicator();
        const QPoint at = indicator->mapToGlobal(indicator->buttonFrame().center());
        print("button", QByteArray::number(indicator->buttonState()));
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                      QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}))
            print("xdotool", "failed");
        afterAMove([&] {
            print("status", pane.statusLine().toUtf8().toBase64());
            print("pending", engine.isStopPending() ? "1" : "0");
            QFile::remove(gate);
        });
    });
    // Once every run has ended and a last move has come after it (any input held back until then has
    // been handed on), the probe is done.
    const auto endWhenIdle = [&] {
        // One move at a time: two moves back and forth may come as none.
        if (moved.armed || engine.isProcessActive() || list.isProcessing())
            return;
        // A quit that was answered "Terminate and Quit" goes ahead once the run has ended.
        if (quitHow.endsWith(QLatin1String("-quit")) && answered && quits == 0)
            return;
        afterAMove([&] {
            if (!engine.isProcessActive() && !list.isProcessing())
                loop.quit();
        });
    };
    QObject::connect(&engine, &IBackup3Processor::runFinished, &loop, endWhenIdle, Qt::QueuedConnection);
    QObject::connect(hub, &MainWndController::quitRequested, &loop, endWhenIdle, Qt::QueuedConnection);
    // Started from the event loop, as the button starts it.
    QTimer::singleShot(0, &loop, [&] {
        list.processBackup3(project);
        endWhenIdle();
    });
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    QFile::remove(gate);
    print("runs", QByteArray::number(runs));
    print("ends", QByteArray::number(ends));
    if (!quitHow.isEmpty()) {
        print("quits", QByteArray::number(quits));
        print("quitDecided", hub->isQuitDialogUsed() ? "1" : "0");
    }
    IDiskImageToolRunner::setWaitNotice(nullptr);
    if (const auto image = project->getBDI())
        image->deactivate();
    hub->setQuestions(nullptr);
    questions.reset();
    mainMenu.reset();
    engine.setPrompter(nullptr);
    IBackup3RunEngine::setShared(nullptr);
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    return 0;
}
