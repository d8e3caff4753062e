#pragma once
// The synchronisation properties sheet: the name, the colour label, the copy options and
// administrator rights, the filters, the schedule, the run-on-mount switch and the mounting of the
// project's volumes. It shows the form of its core (ISynchronPropertiesController).
//
// Object names beyond those of SynchronSheetDialog: "tabs", "optionDelete", "optionConsiderModDate",
// "useAdminPrivileges", "excludeInvisible", "excludeFinderData", "excludeApplications",
// "excludeAliases", "excludeExtAttrs", "useExcludePattern", "exludePattern", "capturePattern",
// "processOnMount", "checkAutomount", "firstLocationMountButton".
#include "SynchronSheetDialog.h"

class FilterControls;
class ISynchronPropertiesController;
class QCheckBox;
class QPushButton;
class QTabWidget;

class SynchronPropertiesDialog : public SynchronSheetDialog {
    Q_OBJECT
public:
    SynchronPropertiesDialog(ISynchronPropertiesController* core, QWidget* parent = nullptr);
    ~SynchronPropertiesDialog() override;

    // Asks for a file or folder and the rule of the pattern capture; empty when cancelled. Tests
    // replace the panel.
    using CapturePanel = std::function<QString(int* rule, bool* combine)>;
    void setCapturePanel(CapturePanel panel) { m_capturePanel = std::move(panel); }

    QTabWidget* tabs() const { return m_tabs; }
    void showForm() override;
    void readForm() override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildFiltersTab();
    QWidget* buildScheduleTab();
    QString runCapturePanel(int* rule, bool* combine);
    void capturePattern();

    ISynchronPropertiesController* m_core;
    CapturePanel m_capturePanel;
    QTabWidget* m_tabs = nullptr;
    QCheckBox* m_optionDelete = nullptr;
    QCheckBox* m_modDate = nullptr;
    QCheckBox* m_admin = nullptr;
    FilterControls* m_filters = nullptr;
    QCheckBox* m_processOnMount = nullptr;
    QCheckBox* m_automount = nullptr;
    QPushButton* m_mount = nullptr;
};
