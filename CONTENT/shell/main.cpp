// Mellorin Vessora: the main application.
#include "IQV3MainWindow.h"
#include "MainWndController.h"

#include "platform/UnixSignals.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationName(QStringLiteral("Mellorin Vessora"));

    // Every user-visible line goes through the router from here on.
    MainWndController::installMessageHooks();
    // The last step of a session: the full log closed, "SessionLog.txt" closed and trimmed.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { MainWndController::shared()->closeAndTrimLogs(); });

    // Logout and shutdown send SIGTERM: quit in order, as the quit command does.
    auto& unixSignals = platform::UnixSignals::instance();
    unixSignals.watch(SIGTERM);
    unixSignals.watch(SIGINT);
    QObject::connect(&unixSignals, &platform::UnixSignals::received, &app, [](int) { QApplication::quit(); });

    IQV3MainWindow window;
    window.show();
    return app.exec();
}
