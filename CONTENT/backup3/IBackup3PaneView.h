#pragma once
// What the backup pane's window shows and asks. The pane's headless core (IBackup3Controller) decides
// everything and tells the window through this interface; the window only shows and forwards. With no
// window installed nothing is shown and every question gets its safe answer (cancel, no, nothing
// chosen), so tests and runs without a user never wait.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class IBackup3;

// Which of the pane's buttons are enabled.
struct IBackup3PaneButtons {
    bool deleteProject = false;
    bool projectProperty = false;
    bool addFile = false;
    bool addTemplate = false;
    bool deleteFile = false;
    bool projectRestore = false;
    bool operator==(const IBackup3PaneButtons&) const = default;
};

// One use of the open-and-choose panel.
struct IBackup3OpenPanelRequest {
    QString prompt;
    QString buttonTitle = QStringLiteral("Choose");
    QString startPath;          // none: the panel's own choice (its recent folder)
    bool directories = true;
    bool files = false;
    bool multiple = false;
    bool canCreateFolder = false;
    int recentFolderSlot = -1;  // -1: none
    QStringList fileTypes;      // allowed extensions; empty: any
    // Null accepts the chosen paths; a text refuses them and is shown (the panel stays open).
    std::function<QString(const QStringList&)> validator;
};

class IBackup3PaneView {
public:
    virtual ~IBackup3PaneView() = default;

    // ---- What the pane shows
    virtual void setStatusLine(const QString&) {}
    // Button state 0 not ready, 1 ready, 2 running; progress 0 to 100. drawNow: draw at once.
    virtual void setProcessIndicator(qint32 /*buttonState*/, double /*progress*/, bool /*drawNow*/) {}
    virtual void setButtons(const IBackup3PaneButtons&) {}
    virtual void setWindowTitle(const QString&) {}
    // The scheduler button: running (on and not suspended) and its tool tip.
    virtual void setScheduleSuspender(bool /*running*/, const QString& /*toolTip*/) {}
    virtual void reloadProjectList() {}
    // The source tree's nodes are about to be made anew (nothing may point at the old ones after).
    virtual void fileListWillReload() {}
    virtual void reloadFileList() {}
    virtual void showLogWindow() {}
    // The external-restore window's fields changed (read them from the controller).
    virtual void externalRestoreWindowChanged() {}

    // ---- What the pane asks
    // The one-line input dialog: the text, or none when cancelled.
    virtual QString inputText(const QString& /*title*/, const QString& /*comment*/, const QString& /*defaultText*/)
    {
        return QString();
    }
    // An alert with buttons in the order default, alternate, other; the index of the pressed one,
    // -1 when none was pressed (no window).
    virtual int runAlert(const QString& /*title*/, const QString& /*text*/, const QStringList& /*buttons*/) { return -1; }
    // The open panel: the chosen paths, empty when cancelled.
    virtual QStringList choosePaths(const IBackup3OpenPanelRequest&) { return {}; }
    // The wait-for-location dialog of a run started by hand: YES when the user made it ready.
    virtual bool waitForLocation(IBackup3*) { return false; }
    // The run comment of a project that asks for one; none when cancelled.
    virtual QString askRunComment(IBackup3*) { return QString(); }
    // A new custom disk-image size in GB, starting from the old one; NO when cancelled.
    virtual bool askNewSizeInGB(double /*oldSize*/, double* /*newSize*/) { return false; }
    // Selects the file in the file manager.
    virtual void revealInFileManager(const QString&) {}
    // The dialogs that hang on the pane.
    virtual void openProperties(IBackup3*) {}
    virtual void openRestoreSheet() {}
};
