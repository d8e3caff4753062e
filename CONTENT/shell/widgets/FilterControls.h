#pragma once
// The filter controls of the properties dialogs (backup, synchronisation): the kinds of entries left
// out (hidden files, file-manager files, applications, symbolic links), the extended-attributes
// pop-up and the exclude pattern with its switch and capture button. Each dialog lays them out its
// own way; they show and read the filter part of its form, and the dialog's core decides what is
// enabled. The capture itself is the dialog's.
//
// Object names: "excludeInvisible", "excludeFinderData", "excludeApplications", "excludeAliases",
// "excludeExtAttrs", "useExcludePattern", "exludePattern", "capturePattern".
#include "PropertiesFormParts.h"

#include <QList>
#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

class FilterControls : public QObject {
    Q_OBJECT
public:
    // The tool tips of the controls, in the words of the project's kind; an empty one: none.
    struct ToolTips {
        QString invisible;
        QString finderData;
        QString applications;
        QString aliases;
        QString extAttrs;
        QString useExclude;
    };
    // What the shared form does not hold: which controls are enabled.
    struct Look {
        bool kindsEnabled = true;
        bool extAttrsEnabled = true;
        bool useExcludeEnabled = true;
    };

    // The controls are children of the parent.
    FilterControls(const ToolTips& toolTips, QWidget* parent);

    // The four check boxes of the kinds left out, in order.
    QList<QWidget*> kindChecks() const;
    QComboBox* extAttrsPopUp() const { return m_extAttrs; }
    QCheckBox* useExcludeCheck() const { return m_useExclude; }
    QLineEdit* excludeField() const { return m_exclude; }
    QPushButton* captureButton() const { return m_capture; }

    void showForm(const FilterPropertiesForm& form, const Look& look);
    void readForm(FilterPropertiesForm& form) const;

signals:
    // The user changed a control; the pattern switch has a rule of its own.
    void edited();
    void useExcludeChanged();
    void captureClicked();

private:
    QCheckBox* m_invisible = nullptr;
    QCheckBox* m_finderData = nullptr;
    QCheckBox* m_applications = nullptr;
    QCheckBox* m_aliases = nullptr;
    QComboBox* m_extAttrs = nullptr;
    QCheckBox* m_useExclude = nullptr;
    QLineEdit* m_exclude = nullptr;
    QPushButton* m_capture = nullptr;
};
