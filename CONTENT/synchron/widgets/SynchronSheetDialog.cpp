/*
 * Runs a properties sheet as a loop between its controls and the core's form: edits are reported
 * through edited(), and showForm() puts the form back on screen. A derived sheet lays out the
 * shared controls and calls setPage() once from its constructor. openForCore() then fills and
 * opens the sheet without waiting, and accept() or reject() tells the core how it ended.
 */
#include "SynchronSheetDialog.h"

#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVOpenQuestions.h"
#include "SynchronScheduleControls.h"
#include "SynchronSheetCore.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SynchronSheetDialog::SynchronSheetDialog(SynchronSheetCore* core, bool clone, QWidget* parent)
    : FormDialog(parent)
    , m_core(core)
{
    setWindowModality(Qt::WindowModal);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setToolTip(QVLocalized("Choose project name"));
    m_name->setMinimumWidth(280);
    // textEdited comes from typing only, not from the setText() in showForm(). The core's own name
    // step waits for editingFinished, that is Return or leaving the field.
    connect(m_name, &QLineEdit::textEdited, this, [this] { edited(); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { edited([this] { m_core->changeProgectName(); }); });
    m_nameRow = m_name;

    m_colorRow = new ColorLabelRow(this);
    connect(m_colorRow, &ColorLabelRow::edited, this, [this] { edited(); });

    m_schedule = new SynchronScheduleControls(m_core->schedulePeriodTags(), clone, this);
    connect(m_schedule, &SynchronScheduleControls::edited, this, [this] { edited(); });
    connect(m_schedule, &SynchronScheduleControls::useScheduledChanged, this,
            [this] { edited([this] { m_core->changeUseScheduled(); }); });
    connect(m_schedule, &SynchronScheduleControls::periodChanged, this,
            [this] { edited([this] { m_core->changeSchedulePeriodType(); }); });

    m_help = QVHelpBook::makeHelpButton(m_core->helpAnchor(), this);
    m_ok = new QPushButton(QVLocalized("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QVLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_ok, &QPushButton::clicked, this, &SynchronSheetDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &SynchronSheetDialog::reject);
    // finished follows both accept() and reject(), so the registration for a quit ends whichever
    // way the sheet closes.
    connect(this, &QDialog::finished, this, [this] { m_open.reset(); });

    // A change of the mounted volumes while the sheet shows: the core refreshed part of the form.
    m_core->setFormChangedListener([this] {
        // A hidden sheet can skip this, because openForCore() fills the controls before it opens.
        if (isVisible())
            showForm();
    });
}

SynchronSheetDialog::~SynchronSheetDialog()
{
    // The listener captures this dialog, so it must go before the dialog does. The core is not
    // owned and has to outlive the sheet for this call.
    m_core->setFormChangedListener({});
}

void SynchronSheetDialog::setPage(QWidget* page)
{
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto* column = new QVBoxLayout(this);
    column->addWidget(page);
    column->addLayout(buttons);
}

void SynchronSheetDialog::openForCore()
{
    // Nothing to show once the program closes; a quit closes the open sheet as its Cancel.
    if (QVOpenQuestions::isClosing())
        return;
    m_schedule->fillPopUps(m_core->form());
    showForm();
    m_name->setFocus();
    m_name->selectAll();
    m_open.emplace([this] { reject(); });
    open();
}

void SynchronSheetDialog::showForm()
{
    const ISynchronPropertiesForm& f = m_core->form();
    const Filling filling(this);
    if (m_core->hasProject())
        setWindowTitle(QVFormat(QVLocalized("Properties of \"%@\""), m_core->projectDisplayName()));
    // setText() moves the cursor to the end and drops the selection, so an unchanged name is left
    // alone when the form is shown again during typing.
    if (m_name->text() != f.projectName)
        m_name->setText(f.projectName);
    m_name->setEnabled(m_core->hasProject());
    m_colorRow->setColor(f.color);
    m_colorRow->setControlsEnabled(f.colorEnabled);
    m_schedule->showForm(f);
}

void SynchronSheetDialog::readForm()
{
    ISynchronPropertiesForm& f = m_core->form();
    f.projectName = m_name->text();
    f.color = m_colorRow->color();
    m_schedule->readForm(f);
}

void SynchronSheetDialog::accept()
{
    // The call is virtual and takes in the derived sheet's controls too; it must precede
    // clickOk(), which would otherwise work from a form without the latest input.
    readForm();
    m_core->clickOk();
    QDialog::accept();
}

void SynchronSheetDialog::reject()
{
    // Escape and the window's close button arrive here as well, so the core hears of those as
    // Cancel.
    m_core->clickCancel();
    QDialog::reject();
}
