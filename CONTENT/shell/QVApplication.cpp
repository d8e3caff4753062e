#include "QVApplication.h"

#include "MainWndController.h"
#include "QVLog.h"

#include "platform/UnixSignals.h"

#include <QTimer>

#include <csignal>

namespace {

bool g_launchingFinished = false;

} // namespace

QVApplication::QVApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Mellorin"));
    setApplicationName(QStringLiteral("Mellorin Vessora"));
    // Closing the main window hides it; the program keeps its schedule until it is quit.
    setQuitOnLastWindowClosed(false);
}

void QVApplication::finishLaunching()
{
    if (g_launchingFinished)
        return;
    g_launchingFinished = true;
}

bool QVApplication::isLaunchingFinished() const { return g_launchingFinished; }

void QVApplication::attachHub(MainWndController* hub)
{
    hub->beginStartUp();
    connect(hub, &MainWndController::quitRequested, this, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(this, &QCoreApplication::aboutToQuit, hub, &MainWndController::applicationWillTerminate);
    connect(this, &QGuiApplication::applicationStateChanged, hub, [hub](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            hub->applicationDidBecomeActive();
    });

    watchTermination(hub);
}

void QVApplication::watchTermination(MainWndController* hub)
{
    auto& unixSignals = platform::UnixSignals::instance();
    unixSignals.watch(SIGTERM);
    unixSignals.watch(SIGINT);
    // Closing the terminal that started the program: the same orderly quit, never a cut-off.
    unixSignals.watch(SIGHUP);
    connect(&unixSignals, &platform::UnixSignals::received, hub, [hub](int signalNumber) {
        QVDebugMessage(QStringLiteral("Received signal %d "), signalNumber);
        hub->terminateAndQuit();
    });
}

int QVApplication::launch(MainWndController* hub)
{
    hub->startByLauncherCheck();
    hub->initInterface3();
    hub->interfaceFinishLaunching();
    // Before the event loop runs: the window shows before the late set-up. No run, tool or timer
    // of the program's has started yet, so nothing this pass serves comes back here.
    QVProcessEvents();
    QTimer::singleShot(0, hub, &MainWndController::pochatokEvent);
    return exec();
}
