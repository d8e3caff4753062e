/*
 * Shows a BurnSetupPanel as a dialog and passes what the user does back to it. Widget signals call
 * the panel; when the panel emits changed, update() copies its state into the widgets. Burn and
 * Cancel only end the dialog as accepted or rejected, so the caller of exec() acts on the answer.
 */
#include "BurnSetupDialog.h"

#include "BurnSetupPanel.h"
#include "QVFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

BurnSetupDialog::BurnSetupDialog(BurnSetupPanel& panel, QWidget* parent)
    : QDialog(parent)
    , m_panel(panel)
{
    setWindowTitle(QVLocalized("Burn"));
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    m_recorders = new QComboBox(this);
    // Entries keep the order of devices(), because the combo index goes unchanged to
    // selectDevice() and is set from selectedIndex().
    for (const auto& device : panel.devices())
        m_recorders->addItem(device.displayName());
    m_refresh = new QPushButton(QVLocalized("Check Again"), this);
    m_prompt = new QLabel(this);
    m_prompt->setWordWrap(true);
    m_session = new QCheckBox(QVLocalized("Leave the disc appendable"), this);
    m_erase = new QPushButton(QVLocalized("Erase..."), this);

    auto* recorderRow = new QHBoxLayout;
    recorderRow->addWidget(m_recorders, 1);
    recorderRow->addWidget(m_refresh);
    auto* form = new QFormLayout;
    form->addRow(QVLocalized("Recorder:"), recorderRow);
    form->addRow(QString(), m_prompt);
    form->addRow(QString(), m_session);

    auto* buttons = new QDialogButtonBox(this);
    m_burn = buttons->addButton(QVLocalized("Burn"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(m_erase, QDialogButtonBox::ActionRole);
    m_burn->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Connected after the list is filled: the first addItem() moves the index from -1 to 0, which
    // would otherwise select device 0 in the panel.
    connect(m_recorders, &QComboBox::currentIndexChanged, this, [this](int index) { m_panel.selectDevice(index); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_panel.refreshMedia(); });
    connect(m_session, &QCheckBox::toggled, this, [this](bool on) { m_panel.sessionCheckBox()->setChecked(on); });
    connect(m_erase, &QPushButton::clicked, this, [this] { m_panel.erase(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&m_panel, &BurnSetupPanel::changed, this, &BurnSetupDialog::update);
    update();
}

// Hides QWidget::update(), so a plain update() call in this class copies panel state and does not
// ask for a repaint.
void BurnSetupDialog::update()
{
    {
        // Without the blocker, setting the index would emit currentIndexChanged and call
        // selectDevice() in the middle of a refresh.
        const QSignalBlocker block(m_recorders);
        m_recorders->setCurrentIndex(m_panel.selectedIndex());
    }
    m_prompt->setText(m_panel.promptString());
    BurnPanelControl* box = m_panel.sessionCheckBox();
    {
        const QSignalBlocker block(m_session);
        m_session->setChecked(box->isChecked());
    }
    m_session->setEnabled(box->isEnabled());
    m_session->setVisible(!box->isHidden());
    m_erase->setEnabled(m_panel.eraseButton()->isEnabled());
    m_erase->setVisible(!m_panel.eraseButton()->isHidden());
    m_burn->setEnabled(m_panel.canBurn());
}
