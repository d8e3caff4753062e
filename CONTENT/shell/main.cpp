// Mellorin Vessora: the main application.
#include "IQV3MainWindow.h"

#include "platform/UnixSignals.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationName(QStringLiteral("Mellorin Vessora"));

    // Logout and shutdown send SIGTERM: quit in order, as the quit command does.
    auto& signals = platform::UnixSignals::instance();
    signals.watch(SIGTERM);
    signals.watch(SIGINT);
    QObject::connect(&signals, &platform::UnixSignals::received, &app, [](int) { QApplication::quit(); });

    IQV3MainWindow window;
    window.show();
    return app.exec();
}
