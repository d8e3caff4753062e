/*
 * Holds the application's one set of dialog hooks, made on first use.
 */
#include "Backup3PaneDialogs.h"

Backup3PaneDialogs& Backup3PaneDialogs::shared()
{
    static Backup3PaneDialogs dialogs;
    return dialogs;
}
