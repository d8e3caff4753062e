#pragma once
// What the synchronisation and clone panes show and ask. The panes' headless core
// (ISynchronizeController) decides everything and tells the window through this interface; with no
// window installed nothing is shown and every question gets its safe answer (cancel, no, nothing
// chosen), so tests and runs without a user never wait.
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ICloneFileSystemItem;
class ISynchron;

// One item of a clone disk menu.
struct ISynchronDiskMenuItem {
    QString title;
    QString toolTip;
    qint64 tag = 0; // the volume's index in the disk list below 1000, else one of the kTag values
    bool enabled = true;
    bool separator = false; // a section title (with a title) or a plain separator
    QIcon image;
    bool operator==(const ISynchronDiskMenuItem& o) const
    {
        return title == o.title && toolTip == o.toolTip && tag == o.tag && enabled == o.enabled && separator == o.separator;
    }
};

// The analysis status of the current clone: the text with its link word, the picture and the help
// anchor the link opens.
struct ISynchronCloneStatus {
    QString text;
    QString linkWord;
    QString anchor;
    QIcon image;
    // Which of the shared status pictures the image is.
    enum class Picture { None, Ok, Warning, Error } picture = Picture::None;
};

// What a project row shows.
struct ISynchronProjectRow {
    QString name;
    QString status;
    QColor color;
    bool scheduled = false;
    bool inProcess = false; // the wheel turns (an analysis shows none)
    bool inQueue = false;
    // A running project's row also shows how far the run has come (0 to 100); -1 for no bar.
    double progress = -1;
};

// The mode cells of a pane: synchronisation (column 0) and clone (column 1); the cell of the shown
// project's kind is selected.
struct ISynchronModeMatrix {
    qint32 selectedColumn = 0;
    bool synchronEnabled = true;
    bool cloneEnabled = true;
    bool operator==(const ISynchronModeMatrix&) const = default;
};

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
    // The clone tree's selected rows, in row order.
    virtual QList<ICloneFileSystemItem*> selectedCloneItems() const { return {}; }
    // The scheduler button of both panes: its picture (running or not) and tool tip.
    virtual void setScheduleSuspender(bool /*running*/, const QString& /*toolTip*/) {}
    // The clone pane's source (or destination) disk menu and its selected item.
    virtual void setDiskMenu(bool /*source*/, const QList<ISynchronDiskMenuItem>& /*items*/, qint64 /*selectedTag*/) {}
    virtual void setCloneStatus(const ISynchronCloneStatus&) {}
    virtual void setModeMatrix(const ISynchronModeMatrix&) {}
    // The synchronisation pane's analyse button (title, enabled) and its progress text (shown or not).
    virtual void setAnalyzeControls(const QString& /*title*/, bool /*enabled*/, const QString& /*label*/,
                                    bool /*labelShown*/)
    {
    }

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
    // The open panel for a disk image (a sparse bundle): its path, none when cancelled.
    virtual QString chooseDiskImage(const QString& /*prompt*/, const QString& /*startPath*/) { return QString(); }
    // The properties sheet of the kind over the main window (its core is already filled).
    virtual void openProperties(qint32 /*kind*/, ISynchron*) {}
};
