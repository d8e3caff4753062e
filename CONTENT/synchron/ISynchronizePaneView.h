#pragma once
// What the synchronisation and clone panes show and ask. The panes' headless core
// (ISynchronizeController) decides everything and tells the window through this interface; with no
// window installed nothing is shown and every question gets its safe answer (cancel, no, nothing
// chosen), so tests and runs without a user never wait.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ISynchron;

// Which of a pane's controls are enabled.
struct ISynchronizePaneButtons {
    bool addProject = true;
    bool deleteProject = false;
    bool projectProperty = false;
    bool chooseFolders = false;  // synchronisation: the folder buttons and the top panel; clone: the disk menus
    bool analyze = false;
    bool mountDiskImages = false;
    bool operator==(const ISynchronizePaneButtons&) const = default;
};

// What the synchronisation pane's top panel shows.
struct ISynchronizeTopPanelState {
    QString firstFolder;
    QString secondFolder;
    qint32 direction = 0;
    bool firstActive = false;
    bool secondActive = false;
    bool enabled = false;
    bool operator==(const ISynchronizeTopPanelState&) const = default;
};

class ISynchronizePaneView {
public:
    virtual ~ISynchronizePaneView() = default;

    // ---- What the panes show (kind 0 the synchronisation pane, any other the clone pane)
    virtual void setWindowTitle(const QString&) {}
    virtual void reloadProjectList(qint32 /*kind*/) {}
    virtual void setStatusLine(qint32 /*kind*/, const QString&) {}
    // Button state 0 not ready, 1 ready, 2 running; progress 0 to 100.
    virtual void setProcessIndicator(qint32 /*kind*/, qint32 /*buttonState*/, double /*progress*/) {}
    virtual void setButtons(qint32 /*kind*/, const ISynchronizePaneButtons&) {}
    virtual void setTopPanel(const ISynchronizeTopPanelState&) {}
    // The clone tree is read again.
    virtual void reloadCloneTree() {}

    // ---- What the panes ask
    // The one-line input dialog: the text, or none when cancelled.
    virtual QString inputText(const QString& /*title*/, const QString& /*comment*/, const QString& /*defaultText*/)
    {
        return QString();
    }
    // An alert with buttons in the order default, alternate; the index of the pressed one, -1 for none.
    virtual int runAlert(const QString& /*title*/, const QString& /*text*/, const QStringList& /*buttons*/) { return -1; }
    // The open panel for a folder or a disk image: the chosen path, none when cancelled.
    virtual QString chooseFolder(const QString& /*prompt*/, const QString& /*startPath*/) { return QString(); }
    virtual void revealInFileManager(const QString&) {}
    // The properties sheet of the kind over the main window (its core is already filled).
    virtual void openProperties(qint32 /*kind*/, ISynchron*) {}
};
