/*
 * Keeps one properties dialog and one restore sheet for each pane and connects them to the pane's
 * hooks. A hook call looks up the pane's entry, makes the dialog if it is missing and opens it.
 * The entries live in one hash keyed by the pane's address, and an entry is removed when its pane
 * is destroyed.
 */
#include "Backup3DialogWindows.h"

#include "Backup3PaneDialogs.h"
#include "Backup3PropertiesDialog.h"
#include "Backup3RestoreSheet.h"
#include "IBackup3Controller.h"

#include <QHash>
#include <QPointer>

namespace {

// The dialogs of one pane; a pane that is gone takes them with it.
struct PaneWindows {
    // These pointers turn null when their objects die, so a dialog deleted along with its parent
    // window is simply made anew on the next request.
    QPointer<IBackup3Controller> pane;
    QPointer<Backup3PropertiesDialog> properties;
    QPointer<Backup3RestoreSheet> restore;
};

QHash<const IBackup3Controller*, PaneWindows>& panes()
{
    static QHash<const IBackup3Controller*, PaneWindows> windows;
    return windows;
}

PaneWindows& windowsOf(IBackup3Controller& pane)
{
    // The lookup inserts an empty entry for an unknown pane, so a new pane and a leftover entry
    // both show up as a null pane pointer.
    PaneWindows& entry = panes()[&pane];
    if (!entry.pane) {
        // A new pane, perhaps where a gone one was.
        entry = PaneWindows{&pane, nullptr, nullptr};
        QObject::connect(&pane, &QObject::destroyed, [key = &pane] {
            // The address serves just as a key here, as the pane is already being destroyed.
            // Taking the entry out first leaves a later pane at the same address with a fresh
            // start.
            const PaneWindows gone = panes().take(key);
            if (gone.properties)
                gone.properties->deleteLater();
            if (gone.restore)
                gone.restore->deleteLater();
        });
    }
    return entry;
}

} // namespace

Backup3PropertiesDialog* Backup3DialogWindows::propertiesDialog(IBackup3Controller& pane, QWidget* window)
{
    PaneWindows& entry = windowsOf(pane);
    // The window matters just on creation, as the parent; later calls return the existing dialog
    // whatever window they pass.
    if (!entry.properties)
        entry.properties = new Backup3PropertiesDialog(pane.propertiesController(), window);
    return entry.properties;
}

Backup3RestoreSheet* Backup3DialogWindows::restoreSheet(IBackup3Controller& pane, QWidget* window)
{
    PaneWindows& entry = windowsOf(pane);
    if (!entry.restore)
        entry.restore = new Backup3RestoreSheet(pane.restoreController(), window);
    return entry.restore;
}

void Backup3DialogWindows::install()
{
    Backup3PaneDialogs& hooks = Backup3PaneDialogs::shared();
    // The pane's core has set the dialog up for the project; the window shows it.
    hooks.openProperties = [](IBackup3Controller& pane, IBackup3*, QWidget* window) {
        propertiesDialog(pane, window)->openForCore();
    };
    hooks.openRestoreSheet = [](IBackup3Controller& pane, QWidget* window) { restoreSheet(pane, window)->openForCore(); };
}

void Backup3DialogWindows::uninstall()
{
    Backup3PaneDialogs& hooks = Backup3PaneDialogs::shared();
    // Clears the hooks alone: dialogs already made stay until their pane or parent window goes.
    hooks.openProperties = nullptr;
    hooks.openRestoreSheet = nullptr;
}
