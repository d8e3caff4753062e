#pragma once
// The backup pane's window: what the pane's core (IBackup3Controller) shows, in three views that the
// main window places: the project list with its project buttons (list area), the source tree with
// its file buttons (content area), and the process bar with the log and scheduler buttons (status
// area). It only shows and forwards: every click goes to the core, every decision comes back
// through IBackup3PaneView. It also asks the core's questions with the shell's dialogs (input, alert,
// open panel, wait for the destination, run comment, new disk-image size) and reveals files in the
// desktop's file manager.
//
// Files by duty: Backup3PaneWindow.cpp (views and what they show), Backup3PaneWindowQuestions.cpp
// (the questions and the file manager). Main thread only.
#include "Backup3ExternalRestoreWindow.h"
#include "IBackup3PaneView.h"
#include "IDDOutlineView.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class Backup3FilesView;
class Backup3ProjectListModel;
class IBackup3Controller;
class IBackup3FileTreeModel;
class IQV3ProjectCell;
class IQV3ProjectListView;
class IQVProcessIndicatorView;
class PXBigButton;
class QMenu;
class QV3ProcessIndicator;
class QWidget;

class Backup3PaneWindow : public QObject, public IBackup3PaneView, public IDDOutlineViewController {
    Q_OBJECT
public:

    // Becomes the core's window.
    explicit Backup3PaneWindow(IBackup3Controller* pane, QObject* parent = nullptr);
    ~Backup3PaneWindow() override;

    IBackup3Controller* pane() const { return m_pane; }
    // The three views; they belong to this object until a window takes them.
    QWidget* listView() const { return m_listView; }
    QWidget* contentView() const { return m_contentView; }
    QWidget* statusView() const { return m_statusView; }

    // ---- Where the pane's own lines go (the main window's status line and title); unset: nowhere.
    void setStatusLineSink(std::function<void(const QString&)> sink) { m_statusSink = std::move(sink); }
    void setWindowTitleSink(std::function<void(const QString&)> sink) { m_titleSink = std::move(sink); }
    // What the log button and the scheduler button do (the shell's log window and scheduler switch).
    void setLogWindowShower(std::function<void()> show) { m_showLog = std::move(show); }
    void setScheduleSuspenderAction(std::function<void()> action) { m_scheduleSuspenderAction = std::move(action); }
    // The line shown last (what the sink got).
    QString statusLine() const { return m_statusLine; }

    // Titles, tool tips and images of every button and the templates menu (again after a theme
    // change).
    void prepareButtons();
    // The window the pane's dialogs belong to.
    QWidget* parentWindow() const;

    // ---- Parts (tests and the shell's menus)
    enum class Button {
        AddProject,
        DeleteProject,
        ProjectProperty,
        AddFile,
        DeleteFile,
        AddTemplate,
        ProjectRestore,
        LogWindow,
        ScheduleSuspender
    };
    PXBigButton* button(Button which) const;
    IQV3ProjectListView* projectListView() const { return m_projectList; }
    Backup3ProjectListModel* projectListModel() const { return m_projectModel; }
    IQV3ProjectCell* projectCell() const { return m_projectCell; }
    Backup3FilesView* filesView() const { return m_filesView; }
    IBackup3FileTreeModel* fileTreeModel() const { return m_treeModel; }
    IQVProcessIndicatorView* processIndicator() const { return m_indicator; }
    QMenu* templateMenu() const { return m_templateMenu; }
    // The window of a restore from another backup; none until one was shown.
    Backup3ExternalRestoreWindow* externalRestoreWindow() const { return m_externalRestore; }
    QMenu* projectMenu() const { return m_projectMenu; }
    QMenu* fileMenu() const { return m_fileMenu; }
    // The wheel of a row (the list's), made on first use; none from row 500 on.
    QV3ProcessIndicator* wielIndicatorForRow(qint64 row);
    qint64 selectedFileRowCount() const;

    // ---- IBackup3PaneView
    void setStatusLine(const QString& text) override;
    void setProcessIndicator(qint32 buttonState, double progress, bool drawNow) override;
    void setButtons(const IBackup3PaneButtons& buttons) override;
    void setWindowTitle(const QString& title) override;
    void setScheduleSuspender(bool running, const QString& toolTip) override;
    void reloadProjectList() override;
    void fileListWillReload() override;
    void reloadFileList() override;
    void showLogWindow() override;
    void externalRestoreWindowChanged() override;
    QString inputText(const QString& title, const QString& comment, const QString& defaultText) override;
    int runAlert(const QString& title, const QString& text, const QStringList& buttons) override;
    QStringList choosePaths(const IBackup3OpenPanelRequest& request) override;
    bool waitForLocation(IBackup3* project) override;
    QString askRunComment(IBackup3* project) override;
    bool askNewSizeInGB(double oldSize, double* newSize) override;
    void revealInFileManager(const QString& path) override;
    void openProperties(IBackup3* project) override;
    void openRestoreSheet() override;

    // ---- IDDOutlineViewController (drops on the source tree)
    void addFilesToContent(const QStringList& paths) override;
    void addTemplateToContent(const QString& templateName, const QIcon& icon) override;
    bool isBackupRunning() override;
    bool isDragAndDrop() override;
    void reloadViewData() override;

    // Reveals a path with the file manager's ShowItems call on the session bus; when no file manager
    // answers it, the folder that holds the path is opened instead. Does not wait.
    static void showItemInFileManager(const QString& path);

private:
    void buildListView();
    void buildContentView();
    void buildStatusView();
    void configureProjectCell(IQV3ProjectCell* cell, const QModelIndex& index);
    void fileSelectionChanged();
    // Selects and shows the project's remembered row; false when there is none.
    bool restoreFileSelection();
    // A scroll of the source tree, reported unless it is ours.
    void filesViewScrolled();
    PXBigButton* makeButton(QWidget* parent, const char* name);
    void setIconButton(PXBigButton* button, int icon, bool hasMoused, bool hasDisabled);

    IBackup3Controller* m_pane;
    QPointer<QWidget> m_listView;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_statusView;
    IQV3ProjectListView* m_projectList = nullptr;
    Backup3ProjectListModel* m_projectModel = nullptr;
    IQV3ProjectCell* m_projectCell = nullptr;
    Backup3FilesView* m_filesView = nullptr;
    IBackup3FileTreeModel* m_treeModel = nullptr;
    IQVProcessIndicatorView* m_indicator = nullptr;
    QMenu* m_templateMenu = nullptr;
    QMenu* m_projectMenu = nullptr;
    QMenu* m_fileMenu = nullptr;
    PXBigButton* m_addProject = nullptr;
    PXBigButton* m_deleteProject = nullptr;
    PXBigButton* m_projectProperty = nullptr;
    PXBigButton* m_addFile = nullptr;
    PXBigButton* m_deleteFile = nullptr;
    PXBigButton* m_addTemplate = nullptr;
    PXBigButton* m_projectRestore = nullptr;
    PXBigButton* m_logWindow = nullptr;
    PXBigButton* m_scheduleSuspender = nullptr;
    QPointer<Backup3ExternalRestoreWindow> m_externalRestore;

    std::function<void(const QString&)> m_statusSink;
    std::function<void(const QString&)> m_titleSink;
    std::function<void()> m_showLog;
    std::function<void()> m_scheduleSuspenderAction;
    QString m_statusLine;
    bool m_schedulerRunning = false;
    // Selection and expansion that the window itself makes are not the user's.
    bool m_fileSelectionByCode = false;
    // The source tree is scrolled by us (a reload), not by the user.
    bool m_scrollByCode = false;
};
