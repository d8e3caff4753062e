#pragma once
// The backup project properties dialog: a window-modal sheet over the main window that shows the form
// of its core (IBackup3PropertiesController) and hands every user action back to it. The core decides
// what is enabled, shown and written; this window only copies the form into its controls and the
// controls into the form (after every edit, so that a change the core makes by itself, such as a new
// volume table, never loses an edit).
//
// Object names say which control a widget is: "projectName", "checkGetComment", "useAdminPrivileges",
// "backupDevice", "backupLocation", "chooseLocation", "btnMount", "checkAutomount", "sourceLocationsAutomountButton",
// "destinationParamsStatus", "backupTargetType", "DIMaxSizeType", "DIMaxSizeCustomValue",
// "optionDelete", "optionConsiderModDate", "excludeInvisible", "excludeFinderData",
// "excludeApplications", "excludeAliases", "excludeExtAttrs", "useExcludePattern", "exludePattern",
// "capturePattern", "useIncludePattern", "includePattern", "captureIncludePattern", "colorButton",
// "otherColor", "useScheduled", "schedulePeriodType", "weekDays", "onTheDayDay", "atTheTimeHH",
// "atTheTimeMM", "atTheTimeAM", "atTheTimeInterval", "scheduleProcessStartIfLate", "processOnMount",
// "backupCuttingType", "backupCuttingCount", "backupCuttingItems", "backupCuttingItemOne", "ok",
// "cancel".
#include "ColorLabelRow.h"
#include "FormDialog.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class Backup3DestinationControls;
class Backup3DestinationMenu;
class FilterControls;
class IBackup3;
class IBackup3PropertiesController;
class IQVNumberField;
class ScheduleControls;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class Backup3PropertiesDialog : public FormDialog {
    Q_OBJECT
public:
    Backup3PropertiesDialog(IBackup3PropertiesController* core, QWidget* parent = nullptr);
    ~Backup3PropertiesDialog() override;

    // Shows the core's form for the project it opened (IBackup3PropertiesController::showWindowFor)
    // as a sheet on the parent window.
    void openForCore();

    // Asks for a file and makes a pattern of it by the rule the user picks (the accessory view of the
    // pattern capture); YES when the field got a pattern. Tests replace the panel.
    using CapturePanel = std::function<QString(const QString& title, int* rule, bool* combine)>;
    void setCapturePanel(CapturePanel panel) { m_capturePanel = std::move(panel); }
    // The colour chooser behind "Other..."; tests replace it.
    using ColorChooser = ColorLabelRow::ColorChooser;
    void setColorChooser(ColorChooser chooser) { m_colorRow->setColorChooser(std::move(chooser)); }

    // The controls (tests and screenshots).
    QTabWidget* tabs() const { return m_tabs; }
    Backup3DestinationMenu* destinationMenu() const;

    // Copies the core's form into the controls, and the controls into the form.
    void showForm() override;
    void readForm() override;

public slots:
    void accept() override;
    void reject() override;

private:
    void build();
    QWidget* buildGeneralTab();
    QWidget* buildDestinationTab();
    QWidget* buildFiltersTab();
    QWidget* buildScheduleTab();
    QWidget* buildVersionsTab();
    void capturePattern(bool include);
    QString runCapturePanel(const QString& title, int* rule, bool* combine);

    IBackup3PropertiesController* m_core;
    int m_captureRule = 0;
    CapturePanel m_capturePanel;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_name = nullptr;
    ColorLabelRow* m_colorRow = nullptr;
    QCheckBox* m_getComment = nullptr;
    QCheckBox* m_admin = nullptr;
    // Destination.
    Backup3DestinationControls* m_destination = nullptr;
    QPushButton* m_mountSources = nullptr;
    QComboBox* m_targetType = nullptr;
    QComboBox* m_sizeType = nullptr;
    IQVNumberField* m_size = nullptr;
    QLabel* m_sizeLabel = nullptr;
    // Copy options and filters.
    QCheckBox* m_optionDelete = nullptr;
    QCheckBox* m_modDate = nullptr;
    FilterControls* m_filters = nullptr;
    QCheckBox* m_useInclude = nullptr;
    QLineEdit* m_include = nullptr;
    QPushButton* m_captureInclude = nullptr;
    // Schedule.
    ScheduleControls* m_schedule = nullptr;
    QCheckBox* m_processOnMount = nullptr;
    // Removal of old versions.
    QComboBox* m_cuttingType = nullptr;
    QLineEdit* m_cuttingCount = nullptr;
    QComboBox* m_cuttingItems = nullptr;
    QLabel* m_cuttingItemOne = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
