#pragma once
// What the synchronisation and clone properties sheets share as windows: a window-modal sheet over
// the main window that shows the form of its core and hands every user action back to it; the name
// field, the colour label, the schedule controls, Help, OK and Cancel. The core decides what is
// enabled, shown and written; the window copies the form into its controls and, after every edit,
// the controls into the form.
//
// Object names: "projectName", "colorButton", "otherColor", "help", "ok", "cancel" and those of
// SynchronScheduleControls.
#include "ColorLabelRow.h"
#include "FormDialog.h"
#include "QVOpenQuestions.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class SynchronScheduleControls;
class SynchronSheetCore;

class SynchronSheetDialog : public FormDialog {
    Q_OBJECT
public:
    SynchronSheetDialog(SynchronSheetCore* core, bool clone, QWidget* parent = nullptr);
    ~SynchronSheetDialog() override;

    // Shows the core's form for the project it opened (showWindowFor) as a sheet on the parent.
    void openForCore();
    // The colour chooser behind "Other Colour..."; tests replace it.
    using ColorChooser = ColorLabelRow::ColorChooser;
    void setColorChooser(ColorChooser chooser) { m_colorRow->setColorChooser(std::move(chooser)); }

    // Copies the core's form into the controls, and the controls into the form.
    void showForm() override;
    void readForm() override;

public slots:
    void accept() override;
    void reject() override;

protected:
    // The parts every sheet lays out its own way.
    QWidget* nameRow() const { return m_nameRow; }
    QWidget* colorRow() const { return m_colorRow; }
    SynchronScheduleControls* scheduleControls() const { return m_schedule; }
    // Puts the page above Help, Cancel and OK.
    void setPage(QWidget* page);

private:
    SynchronSheetCore* m_core;
    QWidget* m_nameRow = nullptr;
    QLineEdit* m_name = nullptr;
    ColorLabelRow* m_colorRow = nullptr;
    SynchronScheduleControls* m_schedule = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    // While the sheet shows: a quit closes it as its Cancel.
    std::optional<QVOpenQuestions::Open> m_open;
};
