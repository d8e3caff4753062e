#pragma once
// The application object of the main application, and the order in which it starts: main makes it,
// installs the engines and the views (what the interface file of the original layout created), then
// launch() runs the hub's start-up, one pending-event pump, the first run-loop turn and the loop.
//
// Logout and shutdown send SIGTERM (SIGINT from a terminal, SIGHUP when that terminal closes): each
// runs the orderly quit without asking, as "Terminate and Quit" does.
#include <QApplication>

class MainWndController;

class QVApplication : public QApplication {
    Q_OBJECT
public:
    QVApplication(int& argc, char** argv);

    // The base set-up runs on the first call only.
    void finishLaunching();
    bool isLaunchingFinished() const;
    // SIGTERM, SIGINT and SIGHUP run the hub's orderly quit; the loop ends once the hub's quit has run, and
    // whatever else ends it, the hub's shutdown runs before anything of main goes.
    void attachHub(MainWndController* hub);
    // SIGTERM, SIGINT and SIGHUP, from here on, run the hub's terminateAndQuit (part of attachHub).
    static void watchTermination(MainWndController* hub);
    // The hub's start-up, the first run-loop turn (pochatokEvent), then the run loop; the loop's
    // exit code.
    int launch(MainWndController* hub);
};
