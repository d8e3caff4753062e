// MVRLauncher: the launcher of the user's session. It keeps the schedule and the volume-mount
// triggers while the main application is closed and starts it when a run is due.
#include "QVLMainController.h"
#include "QVLSessionLog.h"
#include "QVLStatusMenu.h"
#include "WindowPlacement.h"

#include "LauncherConnect.h"
#include "QVConnectMessage.h"

#include "platform/Bundle.h"
#include "platform/UnixSignals.h"

#include <QApplication>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

#include <syslog.h>

namespace {

// A desktop to show a tray icon on; without one the launcher runs with no interface at all.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The system log: syslog (the journal), and standard error when someone reads it.
void systemLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const int priority = type == QtDebugMsg || type == QtInfoMsg ? LOG_INFO : LOG_WARNING;
    syslog(priority, "%s", qUtf8Printable(text));
    std::fprintf(stderr, "MVRLauncher: %s\n", qUtf8Printable(text));
}

} // namespace

int main(int argc, char** argv)
{
    openlog("MVRLauncher", LOG_PID, LOG_USER);
    qInstallMessageHandler(systemLog);
    std::unique_ptr<QCoreApplication> app;
    const bool withWidgets = hasDisplay();
    if (withWidgets) {
        auto* gui = new QApplication(argc, argv);
        gui->setQuitOnLastWindowClosed(false);
        app.reset(gui);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Mellorin"));
    QCoreApplication::setApplicationName(QStringLiteral("MVRLauncher"));

    QVLMainController::Setup setup;
    // Tests shorten the schedule tick.
    bool ok = false;
    const int tick = qEnvironmentVariableIntValue("MV_LAUNCHER_TICK_MS", &ok);
    if (ok && tick > 0)
        setup.tickIntervalMs = tick;
    QVLMainController controller(setup);
    const platform::Bundle bundle(controller.launcherBundlePath());
    qInfo("start ver. %s", qUtf8Printable(controller.bundleVersionText()));
    QVLSessionLog::setEnabled(bundle.objectForInfoDictionaryKey(QStringLiteral("FullLogDebug")).toBool());

    // One launcher per session: the bus name is ours or another launcher runs already.
    QVConnectMessage::setSenderProgramType(cptLauncher);
    QString error;
    if (!LauncherConnect::registerProgramName(QLatin1String(kQVLauncherBusName), &error)) {
        qWarning("%s", qUtf8Printable(error));
        return 1;
    }

    std::unique_ptr<QVLStatusMenu> statusMenu;
    // Its windows open wholly on the screen, wherever the tray sits.
    std::unique_ptr<WindowPlacement> placement;
    if (withWidgets) {
        placement = std::make_unique<WindowPlacement>();
        statusMenu = std::make_unique<QVLStatusMenu>(&controller);
        controller.setStatusMenuView(statusMenu.get());
    }

    // Logout and the main application's stop send SIGTERM: quit in order.
    auto& unixSignals = platform::UnixSignals::instance();
    unixSignals.watch(SIGTERM);
    unixSignals.watch(SIGINT);
    QObject::connect(&unixSignals, &platform::UnixSignals::received, app.get(), [](int) { QCoreApplication::quit(); });
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, &controller,
                     [&controller] { controller.applicationShouldTerminate(); });

    controller.applicationDidFinishLaunching();
    const int status = app->exec();
    controller.setStatusMenuView(nullptr);
    qInfo("stop");
    return status;
}
