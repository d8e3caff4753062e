#pragma once
// The clone properties sheet: the name, the colour label, the delete option, the start warning, the
// schedule (daily, weekly or monthly), the run-on-mount switch and the automatic mounting of USB
// volumes. A clone copies the whole volume, so the sheet shows no filters. It shows the form of its
// core (IClonePropertiesController).
//
// Object names beyond those of SynchronSheetDialog: "optionDelete", "startCloningWarnDialog",
// "processOnMount", "USBAutomount".
#include "SynchronSheetDialog.h"

class IClonePropertiesController;
class QCheckBox;

class ClonePropertiesDialog : public SynchronSheetDialog {
    Q_OBJECT
public:
    ClonePropertiesDialog(IClonePropertiesController* core, QWidget* parent = nullptr);
    ~ClonePropertiesDialog() override;

    void showForm() override;
    void readForm() override;

private:
    IClonePropertiesController* m_core;
    QCheckBox* m_optionDelete = nullptr;
    QCheckBox* m_startWarning = nullptr;
    QCheckBox* m_processOnMount = nullptr;
    QCheckBox* m_USBAutomount = nullptr;
};
