#include "ClonePropertiesDialog.h"

#include "IClonePropertiesController.h"
#include "QVFormat.h"
#include "SynchronScheduleControls.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

ClonePropertiesDialog::ClonePropertiesDialog(IClonePropertiesController* core, QWidget* parent)
    : SynchronSheetDialog(core, true, parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("CloneProperties"));
    setWindowTitle(QVLocalized("Clone Properties"));
    auto* page = new QWidget(this);
    m_optionDelete = new QCheckBox(QVLocalized("Never delete files on the destination"), page);
    m_optionDelete->setObjectName(QStringLiteral("optionDelete"));
    m_optionDelete->setToolTip(QVLocalized("Files that are missing on the source stay on the destination"));
    m_startWarning = new QCheckBox(QVLocalized("Warn before a clone that I start"), page);
    m_startWarning->setObjectName(QStringLiteral("startCloningWarnDialog"));
    m_startWarning->setToolTip(QVLocalized("Show the warning before cloning starts"));
    m_processOnMount = new QCheckBox(QVLocalized("Run when an external storage is mounted"), page);
    m_processOnMount->setObjectName(QStringLiteral("processOnMount"));
    m_processOnMount->setToolTip(QVLocalized("Run the scheduled task when an external storage is mounted"));
    m_USBAutomount = new QCheckBox(QVLocalized("Mount USB volume(s) automatically before cloning"), page);
    m_USBAutomount->setObjectName(QStringLiteral("USBAutomount"));
    m_USBAutomount->setToolTip(QVLocalized("Mount USB volume(s) automatically before cloning"));
    for (QCheckBox* box : {m_optionDelete, m_startWarning, m_processOnMount, m_USBAutomount})
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });

    auto* form = new QFormLayout;
    form->addRow(QVLocalized("Name:"), nameRow());
    form->addRow(QVLocalized("Color label:"), colorRow());
    auto* options = new QGroupBox(QVLocalized("Options"), page);
    auto* optionsColumn = new QVBoxLayout(options);
    optionsColumn->addWidget(m_optionDelete);
    optionsColumn->addWidget(m_startWarning);
    auto* destination = new QGroupBox(QVLocalized("Destination volume"), page);
    auto* destinationColumn = new QVBoxLayout(destination);
    destinationColumn->addWidget(m_processOnMount);
    destinationColumn->addWidget(m_USBAutomount);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(form);
    column->addWidget(options);
    column->addWidget(scheduleControls());
    column->addWidget(destination);
    column->addStretch(1);
    setPage(page);
    setMinimumWidth(500);
}

ClonePropertiesDialog::~ClonePropertiesDialog() = default;

void ClonePropertiesDialog::showForm()
{
    SynchronSheetDialog::showForm();
    const ISynchronPropertiesForm& f = m_core->form();
    const QSignalBlocker b1(m_optionDelete), b2(m_startWarning), b3(m_processOnMount), b4(m_USBAutomount);
    m_optionDelete->setChecked(f.optionDelete);
    m_optionDelete->setEnabled(f.optionDeleteEnabled);
    m_startWarning->setChecked(f.startCloningWarnDialog);
    m_startWarning->setEnabled(m_core->synchron() != nullptr);
    m_processOnMount->setChecked(f.processOnMount);
    m_processOnMount->setEnabled(f.processOnMountEnabled);
    m_USBAutomount->setChecked(f.USBAutomount);
    m_USBAutomount->setEnabled(f.USBAutomountEnabled);
}

void ClonePropertiesDialog::readForm()
{
    SynchronSheetDialog::readForm();
    ISynchronPropertiesForm& f = m_core->form();
    f.optionDelete = m_optionDelete->isChecked();
    f.startCloningWarnDialog = m_startWarning->isChecked();
    f.processOnMount = m_processOnMount->isChecked();
    f.USBAutomount = m_USBAutomount->isChecked();
}
