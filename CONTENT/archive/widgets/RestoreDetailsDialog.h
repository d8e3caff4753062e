#pragma once
// The restore sheet of an archive project over the restore controller (IBContentViewController in
// restore mode): the archive list, the items that the chosen archive (or its incremental chain)
// holds, where to restore (the places the items came from, or a chosen folder), and the buttons
// that restore the selected items or the whole archive. Window-modal over the main window.
//
// Object names: "archives", "restoreItems", "targetSource", "targetFolder", "fromSelectedArchive",
// "notUseHistoryData", "restoreSelected", "restoreAll", "cancel", "loading".
#include "QVOpenQuestions.h"

#include <QDialog>

#include <optional>

class ArchiveContentModel;
class CBackup;
class IBContentViewController;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeView;

class RestoreDetailsDialog : public QDialog {
    Q_OBJECT
public:
    RestoreDetailsDialog(IBContentViewController* controller, QWidget* parent = nullptr);

    // Re-reads the project's archives and catalogue and opens the sheet.
    void openFor(CBackup* project);
    // The project's archives changed while the sheet shows: its archive list follows.
    void archivesMayHaveChanged();
    // The restore target: 2 the source places, 1 a folder.
    int targetTag() const;
    QComboBox* archives() const { return m_archives; }
    QTreeView* items() const { return m_items; }
    QPushButton* restoreSelectedButton() const { return m_restoreSelected; }
    QPushButton* restoreAllButton() const { return m_restoreAll; }
    QCheckBox* fromSelectedArchive() const { return m_fromSelected; }

private:
    void fillArchives();
    void applyControls();
    void pressed(int buttonTag);

    IBContentViewController* m_controller;
    ArchiveContentModel* m_model = nullptr;
    QComboBox* m_archives = nullptr;
    QTreeView* m_items = nullptr;
    QRadioButton* m_toSource = nullptr;
    QRadioButton* m_toFolder = nullptr;
    QCheckBox* m_fromSelected = nullptr;
    QCheckBox* m_notUseHistory = nullptr;
    QPushButton* m_restoreSelected = nullptr;
    QPushButton* m_restoreAll = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_loading = nullptr;
    bool m_filling = false;
    // While it shows, a quit closes it as its Cancel before the lists are saved and the logs closed.
    std::optional<QVOpenQuestions::Open> m_open;
};
