#pragma once
// The archive project properties dialog: a window-modal sheet over the main window that shows the
// form of its core (IBSettingsViewController) on four tabs, "Destination" first: where the archives
// go, how they are made (method, compression, split size, encryption), what is left out, and when the
// project runs. The core decides what is enabled, shown and written.
//
// Object names beyond those of SynchronSheetDialog: "tabs", "backupDevice", "signFolder",
// "backupLocation", "chooseLocation", "btnMount", "checkAutomount", "destinationParamsStatusIcon",
// "destinationParamsStatus", "backupMethodFull", "backupMethodIncremental", "keepPreviousBackups",
// "useCompression", "backupSizeLimit", "customSizeLimit", "customSizeLimitLabel", "lstEncryption",
// "chkPasswordInKeychain", "useAdminPrivileges", "excludeInvisible", "excludeFinderData",
// "excludeApplications", "excludeAliases", "useExcludePattern", "exludePattern", "capturePattern",
// "processOnMount".
#include "SynchronSheetDialog.h"

class Backup3DestinationControls;
class Backup3DestinationMenu;
class FilterControls;
class IBSettingsViewController;
class IVolumeBase;
class IQVNumberField;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class ArchivePropertiesDialog : public SynchronSheetDialog {
    Q_OBJECT
public:
    ArchivePropertiesDialog(IBSettingsViewController* core, QWidget* parent = nullptr);
    ~ArchivePropertiesDialog() override;

    // Asks for a file or folder and the rule of the pattern capture; empty when cancelled. Tests
    // replace the panel.
    using CapturePanel = std::function<QString(int* rule, bool* combine)>;
    void setCapturePanel(CapturePanel panel) { m_capturePanel = std::move(panel); }

    // Every change of the volume table reaches the core (the menu and the controls follow it while
    // the dialog shows, and a wait for the table ends).
    void followVolumeBase(IVolumeBase* table);

    QTabWidget* tabs() const { return m_tabs; }
    // Some archive properties dialog shows its Schedule tab (the archive schedule waits meanwhile, so
    // that a schedule being edited does not start a run).
    static bool isAnyScheduleTabShown();
    Backup3DestinationMenu* destinationMenu() const;
    void showForm() override;
    void readForm() override;

public slots:
    void accept() override;

private:
    QWidget* buildDestinationTab();
    QWidget* buildArchiveTab();
    QWidget* buildFiltersTab();
    QWidget* buildScheduleTab();
    void capturePattern();

    IBSettingsViewController* m_core;
    CapturePanel m_capturePanel;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_readOnlyReason = nullptr;
    int m_scheduleTab = -1;
    // Destination.
    Backup3DestinationControls* m_destination = nullptr;
    // Archives.
    QButtonGroup* m_method = nullptr;
    QRadioButton* m_methodFull = nullptr;
    QRadioButton* m_methodIncremental = nullptr;
    QCheckBox* m_keepPrevious = nullptr;
    QCheckBox* m_compression = nullptr;
    QComboBox* m_sizeLimit = nullptr;
    IQVNumberField* m_customSize = nullptr;
    QLabel* m_customSizeLabel = nullptr;
    QLabel* m_encryptionLabel = nullptr;
    QComboBox* m_encryption = nullptr;
    QCheckBox* m_keychain = nullptr;
    QCheckBox* m_admin = nullptr;
    // Filters.
    FilterControls* m_filters = nullptr;
    // Schedule.
    QCheckBox* m_processOnMount = nullptr;
};
