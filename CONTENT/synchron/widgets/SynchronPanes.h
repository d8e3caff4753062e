#pragma once
// The synchronisation pane (kit 4) and the clone pane (kit 3) as windows over their headless core
// (ISynchronizeController): each has its project list (rows reordered by dragging, a turning wheel on
// a running project's row, marks for queued and scheduled projects), the new, remove and properties
// buttons, the start button with its progress, the log window and scheduler buttons, and the status
// line. The synchronisation pane shows its two folders in the top strip, the Analyze button with its
// progress text and the analysis tree; the clone pane its source and destination disk menus, the
// analysis status of the pair and its source tree. The panes only show what the core decides and
// forward the user's actions; the properties sheets and the dialogs open over the main window.
//
// Object names: "syncPane", "clonePane", "projectList", "addProject", "deleteProject",
// "projectProperties", "processIndicator", "logWindowButton", "scheduleSuspendResumeButton", "status",
// "topPanel", "analyze", "analyzeLabel", "mountDiskImages", "syncFiles", "sourceDisk",
// "destinationDisk", "cloneStatus", "cloneStatusIcon", "cloneFiles", "modeMatrix" (its cells
// "modeSynchronize" and "modeClone").
#include "IQV3ProjectListView.h"
#include "ISynchron.h"
#include "ISynchronizePaneView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ClonePropertiesDialog;
class CloneFileTreeModel;
class IQVProcessIndicatorView;
class IQVSyncAnalyzeView;
class IQVSynchronizerTopPanel;
class ISynchronizeController;
class PXBigButton;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class QV3ProcessIndicator;
class QWidget;
class SynchronProjectListModel;
class SynchronPropertiesDialog;

class SynchronPanes : public QObject, public ISynchronizePaneView {
    Q_OBJECT
public:
    SynchronPanes(ISynchronizeController* core, QWidget* mainWindow);
    ~SynchronPanes() override;

    QWidget* syncPane() const { return m_pane[0].widget; }
    QWidget* clonePane() const { return m_pane[1].widget; }
    // The parts the main window places in its kit areas (kind 0 synchronisation, 1 clone).
    QWidget* listView(qint32 kind) const { return pane(kind).left; }
    QWidget* contentView(qint32 kind) const { return pane(kind).right; }
    QWidget* statusView(qint32 kind) const;
    // Where the status line and the window title go instead of the panes' own label and the main
    // window's title (the main window's status line, while the kit shows).
    using TextSink = std::function<void(const QString&)>;
    void setStatusLineSink(TextSink sink) { m_statusSink = std::move(sink); }
    void setWindowTitleSink(TextSink sink) { m_titleSink = std::move(sink); }
    // What the log and scheduler buttons do (the shell's log window and scheduler switch).
    void setLogWindowShower(std::function<void()> show) { m_showLog = std::move(show); }
    void setScheduleSuspenderAction(std::function<void()> action) { m_scheduleSuspenderAction = std::move(action); }
    IQVSynchronizerTopPanel* topPanel() const { return m_topPanel; }
    QTreeView* cloneFiles() const { return m_cloneFiles; }
    IQVSyncAnalyzeView* syncFiles() const { return m_syncFiles; }
    IQVProcessIndicatorView* processIndicator(qint32 kind) const { return pane(kind).indicator; }
    QComboBox* diskMenu(bool source) const { return source ? m_sourceDisk : m_destinationDisk; }
    // The wheel of a row of a kind's list, made on first use; none from kWheelRows on.
    static constexpr int kWheelRows = IQV3ProjectListView::kWheelRows;
    QV3ProcessIndicator* wielIndicatorForRow(qint32 kind, qint64 row);
    // Selected rows of the kind's tree (the analysis tree, the clone tree).
    qint64 selectedTreeRows(qint32 kind) const;
    qint64 treeRows(qint32 kind) const;
    // Tool tips and pictures of the buttons (again after a theme change).
    void prepareButtons();
    SynchronPropertiesDialog* synchronSheet() const;
    ClonePropertiesDialog* cloneSheet() const;
    // Everything shown again from the core.
    void refresh();

    // ---- ISynchronizePaneView
    void setWindowTitle(const QString& title) override;
    void reloadProjectList(qint32 kind) override;
    void setStatusLine(qint32 kind, const QString& text) override;
    void setProcessIndicator(qint32 kind, qint32 buttonState, double progress) override;
    void setButtons(qint32 kind, const ISynchronizePaneButtons& buttons) override;
    void setTopPanel(const ISynchronizeTopPanelState& state) override;
    void reloadCloneTree() override;
    QList<ICloneFileSystemItem*> selectedCloneItems() const override;
    void setScheduleSuspender(bool running, const QString& toolTip) override;
    void setDiskMenu(bool source, const QList<ISynchronDiskMenuItem>& items, qint64 selectedTag) override;
    void setCloneStatus(const ISynchronCloneStatus& status) override;
    void setModeMatrix(const ISynchronModeMatrix& matrix) override;
    void setAnalyzeControls(const QString& title, bool enabled, const QString& label, bool labelShown) override;
    QString chooseDiskImage(const QString& prompt, const QString& startPath) override;
    QString inputText(const QString& title, const QString& comment, const QString& defaultText) override;
    int runAlert(const QString& title, const QString& text, const QStringList& buttons) override;
    QString chooseFolder(const QString& prompt, const QString& startPath) override;
    void revealInFileManager(const QString& path) override;
    void openProperties(qint32 kind, ISynchron* project) override;

private:
    struct Pane {
        QWidget* widget = nullptr;
        QWidget* left = nullptr;
        QWidget* right = nullptr;
        QWidget* statusBar = nullptr;
        IQV3ProjectListView* list = nullptr;
        SynchronProjectListModel* model = nullptr;
        PXBigButton* add = nullptr;
        PXBigButton* remove = nullptr;
        PXBigButton* properties = nullptr;
        IQVProcessIndicatorView* indicator = nullptr;
        PXBigButton* logWindow = nullptr;
        PXBigButton* scheduleSuspender = nullptr;
        QLabel* status = nullptr;
        QWidget* mode = nullptr;
        QMenu* menu = nullptr;
    };
    const Pane& pane(qint32 kind) const { return m_pane[kind == kSyncTypeSynchron ? 0 : 1]; }
    void buildPane(qint32 kind);
    QWidget* dialogParent() const;
    QWidget* buildSyncContent(QWidget* parent);
    QWidget* buildCloneContent(QWidget* parent);
    // The mode cells of a kind's pane: the core's, when they are of that kind, else the kind's own.
    void applyModeMatrix(qint32 kind);
    // The items of a tree's context menu by the panes' menu table: disabled ones hide.
    void validateTreeMenu(QMenu* menu, qint32 kind);

    ISynchronizeController* m_core;
    QPointer<QWidget> m_mainWindow;
    Pane m_pane[2];
    IQVSynchronizerTopPanel* m_topPanel = nullptr;
    QMenu* m_folderMenu = nullptr;
    int m_folderMenuPlace = 0;
    IQVSyncAnalyzeView* m_syncFiles = nullptr;
    QPushButton* m_analyze = nullptr;
    QLabel* m_analyzeLabel = nullptr;
    QPushButton* m_mountDiskImages = nullptr;
    QComboBox* m_sourceDisk = nullptr;
    QComboBox* m_destinationDisk = nullptr;
    QLabel* m_cloneStatus = nullptr;
    QLabel* m_cloneStatusIcon = nullptr;
    QTreeView* m_cloneFiles = nullptr;
    QMenu* m_cloneMenu = nullptr;
    std::unique_ptr<CloneFileTreeModel> m_cloneModel;
    QPointer<SynchronPropertiesDialog> m_syncSheet;
    QPointer<ClonePropertiesDialog> m_cloneSheet;
    bool m_filling = false;
    TextSink m_statusSink;
    TextSink m_titleSink;
    std::function<void()> m_showLog;
    std::function<void()> m_scheduleSuspenderAction;
    bool m_schedulerRunning = false;
};
