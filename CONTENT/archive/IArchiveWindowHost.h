#pragma once
// What the archive window's controllers ask of the rest of the application: the main window's
// redraws, the archive queue of the container, and the user's answers (names, files and folders).
// The shell implements it and installs it with setShared(); without one nothing is redrawn, nothing
// is queued and every question is answered as if the user cancelled. Main thread.
#include <QString>
#include <QStringList>

#include <optional>

class CBackup;
class IBackup;

// One open panel: what it asks and what it lets the user choose.
struct ArchiveOpenRequest {
    QString prompt;
    QString buttonTitle;
    QString startPath;
    QStringList fileTypes;
    bool chooseFolders = true;
    bool chooseFiles = true;
    bool multiple = false;
};

class IArchiveWindowHost {
public:
    virtual ~IArchiveWindowHost();

    // ---- The main window
    virtual void validateControls() {}
    virtual void contentSelectionDidChange() {}
    virtual void syncBackupsSelectionWithData() {}
    virtual void updateSettingsData() {}
    virtual void projectListRedraw() {}
    virtual void reloadContentViewData(IBackup* runner) { (void)runner; }
    // Takes the runner out of the main window's list; the runner that becomes current, or none.
    virtual IBackup* deleteBackupAndGetCurrent(IBackup* runner)
    {
        (void)runner;
        return nullptr;
    }
    virtual void showBackuper() {}
    // The archive project list shows the hub's list again and selects the current project.
    virtual void reloadProjectList() {}
    virtual void showProperties(CBackup* project) { (void)project; }
    virtual void showRestoreSheet(CBackup* project) { (void)project; }
    // The detail sheet hangs on the main window.
    virtual bool isDetailedContentSheetAttached() const { return false; }

    // ---- The archive queue of the container
    virtual void buildSelectedBackups() {}
    // folder empty: the places the items came from; no list: the whole archive.
    virtual void restoreSelectedBackups(const QString& folder, const std::optional<QStringList>& list,
                                        bool fromSelectedArchive)
    {
        (void)folder, (void)list, (void)fromSelectedArchive;
    }
    virtual void stopTar() {}

    // ---- Questions
    // The text-input dialog; empty when cancelled.
    virtual QString inputText(const QString& title, const QString& comment, const QString& defaultText)
    {
        (void)title, (void)comment, (void)defaultText;
        return {};
    }
    // The open panel; empty when cancelled.
    virtual QStringList chooseOpenPaths(const ArchiveOpenRequest& request)
    {
        (void)request;
        return {};
    }

    // The save panel proposing the name with the extension; empty when cancelled.
    virtual QString chooseSavePath(const QString& proposedName, const QString& extension)
    {
        (void)proposedName, (void)extension;
        return {};
    }
    // An alert sheet on the main window: the index of the button chosen; -1 when none could be shown.
    virtual int runAlert(const QString& title, const QString& text, const QStringList& buttons)
    {
        (void)title, (void)text, (void)buttons;
        return -1;
    }

    static void setShared(IArchiveWindowHost* host);
    // The installed host, or one that answers as described above.
    static IArchiveWindowHost& shared();
};
