#pragma once
// The restore sheet: a window-modal sheet over the main window with the versions pop-up (newest
// first), the version browser (the content of the chosen version per source, with the check box of
// what the project backs up), the target (where the items came from, or a folder chosen at that
// moment) and the buttons Cancel, "Restore Selected" and "Restore All". It shows its core
// (IB3RestoreController) through two item models and hands the buttons back to it; the core writes
// the restore request and queues the project. For a backup picked on disk (not a project of the
// list) the sheet says so, offers administrator rights as an explicit choice (off), and the core asks
// before it restores, showing where the items would go.
//
// Object names: "heading", "backupArchives", "restoreContentView", "targetOriginal", "targetFolder",
// "externalAsAdmin", "externalNote", "cancel", "restoreSelected", "restoreAll".
#include "QVOpenQuestions.h"
#include "QVTreeView.h"

#include <QDialog>

#include <optional>

class IB3RestoreContentModel;
class IB3RestoreController;
class IB3RestoreVersionsModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;


class Backup3RestoreSheet : public QDialog {
    Q_OBJECT
public:
    Backup3RestoreSheet(IB3RestoreController* core, QWidget* parent = nullptr);
    ~Backup3RestoreSheet() override;

    // Shows what the core prepared (IB3RestoreController::showRestoreDetailsScheetForBackup) as a
    // sheet on the parent window.
    void openForCore();

    QTreeView* contentView() const { return m_content; }
    QComboBox* versionsPopUp() const { return m_versions; }
    IB3RestoreContentModel* contentModel() const { return m_contentModel; }

public slots:
    // Closing the sheet is its Cancel button.
    void reject() override;

private:
    void build();
    void validateControls();
    void restoreButton(int tag);
    void expandRemembered(const QModelIndex& parent);

    IB3RestoreController* m_core;
    // While it shows, a quit closes it as its Cancel before the lists are saved and the logs closed.
    std::optional<QVOpenQuestions::Open> m_open;
    bool m_external = false;
    IB3RestoreVersionsModel* m_versionsModel = nullptr;
    IB3RestoreContentModel* m_contentModel = nullptr;
    QLabel* m_heading = nullptr;
    QComboBox* m_versions = nullptr;
    QVTreeView* m_content = nullptr;
    QRadioButton* m_targetOriginal = nullptr;
    QRadioButton* m_targetFolder = nullptr;
    QCheckBox* m_asAdmin = nullptr;
    QLabel* m_externalNote = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_restoreSelected = nullptr;
    QPushButton* m_restoreAll = nullptr;
};
