#pragma once
// The windows a synchronisation or clone run asks through before it starts: the shared location
// window (waiting for a volume, choosing a missing folder) and the clone start warning. main
// installs them once the main window exists; the run controller reaches them as its prompter.
//
// Main thread only.
#include "ISynchronRunPrompter.h"

class QWidget;

class SynchronRunDialogs : public ISynchronRunPrompter {
public:
    qint32 executeLocationParentWindow(ISynchron* project, const ILocationPtr& location) override;
    bool executeFilerLocationPrompt(ISynchron* project, const ILocationPtr& location, const QString& prompt) override;
    bool showForClone(ISynchron* project) override;
    // A warning with "Cancel" as its default button.
    bool confirmEmptySource(ISynchron* project, const QString& question) override;

    // Installs the clone warning window over the main window and these windows as the runs' prompter;
    // uninstall() takes both away.
    static void install(QWidget* mainWindow);
    static void uninstall();
};
