#pragma once
// The synchronisation pane (kit 4) and the clone pane (kit 3) as windows over their headless core
// (ISynchronizeController): each has its project list (rows reordered by dragging), the new, remove and
// properties buttons, the start button with its progress, and the status line; the synchronisation
// pane shows its two folders in the top strip, the clone pane its source tree. The panes only show
// what the core decides and forward the user's actions; the properties sheets and the dialogs open
// over the main window.
//
// Object names: "syncPane", "clonePane", "projectList", "addProject", "deleteProject",
// "projectProperties", "processIndicator", "status", "topPanel", "cloneFiles".
#include "ISynchron.h"
#include "ISynchronizePaneView.h"

#include <QObject>
#include <QPointer>

#include <functional>

#include <memory>

class ClonePropertiesDialog;
class CloneFileTreeModel;
class IQVProcessIndicatorView;
class IQVSynchronizerTopPanel;
class ISynchronizeController;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;
class QWidget;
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
    IQVSynchronizerTopPanel* topPanel() const { return m_topPanel; }
    QTreeView* cloneFiles() const { return m_cloneFiles; }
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
        QListWidget* list = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* properties = nullptr;
        IQVProcessIndicatorView* indicator = nullptr;
        QLabel* status = nullptr;
    };
    const Pane& pane(qint32 kind) const { return m_pane[kind == kSyncTypeSynchron ? 0 : 1]; }
    void buildPane(qint32 kind);
    QWidget* dialogParent() const;
    void rowsMoved(qint32 kind, int from, int to);

    ISynchronizeController* m_core;
    QPointer<QWidget> m_mainWindow;
    Pane m_pane[2];
    IQVSynchronizerTopPanel* m_topPanel = nullptr;
    QTreeView* m_cloneFiles = nullptr;
    std::unique_ptr<CloneFileTreeModel> m_cloneModel;
    QPointer<SynchronPropertiesDialog> m_syncSheet;
    QPointer<ClonePropertiesDialog> m_cloneSheet;
    bool m_filling = false;
    TextSink m_statusSink;
    TextSink m_titleSink;
};
