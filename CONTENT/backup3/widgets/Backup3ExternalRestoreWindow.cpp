/*
 * Mirrors the pane controller's external restore state in a small dialog. refresh copies texts,
 * button visibility and window visibility from that state, while the buttons call straight into
 * the controller and change nothing here. The window therefore follows a click once refresh runs
 * again.
 */
#include "Backup3ExternalRestoreWindow.h"

#include "IBackup3Controller.h"
#include "QVLog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The pane must not be null and must outlive the window: it is not owned, and it is used without a
// check here, in refresh and in the handlers.
Backup3ExternalRestoreWindow::Backup3ExternalRestoreWindow(IBackup3Controller* pane, QWidget* parent)
    : QDialog(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("externalRestoreWindow"));
    setWindowTitle(QVLocalized("Restore"));
    setWindowModality(Qt::WindowModal);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("erwPrompt"));
    QFont bold = m_prompt->font();
    bold.setBold(true);
    m_prompt->setFont(bold);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("erwStatus"));
    m_status->setWordWrap(true);
    // Lets the user select and copy the status message.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(420);
    m_log = new QPushButton(QVLocalized("Show Log"), this);
    m_log->setObjectName(QStringLiteral("erwLogButton"));
    m_show = new QPushButton(QVLocalized("Show in File Manager"), this);
    m_show->setObjectName(QStringLiteral("erwShowButton"));
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("erwOkButton"));
    m_ok->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_log);
    buttons->addWidget(m_show);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_status);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { m_pane->actERWOkButton(); });
    connect(m_log, &QPushButton::clicked, this, [this] { m_pane->actERWLogButton(); });
    connect(m_show, &QPushButton::clicked, this, [this] { m_pane->actERWShowInFinderButton(); });
    // Fills in the OK label, which has no text yet, and opens the window at once if the state
    // already asks for it.
    refresh();
}

void Backup3ExternalRestoreWindow::refresh()
{
    const IBackup3Controller::ERWState& state = m_pane->externalRestoreWindow();
    m_prompt->setText(state.prompt);
    m_status->setText(state.status);
    m_ok->setText(state.okLabel);
    m_log->setVisible(state.buttonsShown);
    m_show->setVisible(state.buttonsShown);
    // Acts just when the wanted and the actual visibility differ, so repeated refreshes do not
    // reopen the window. hide is used because reject is overridden to act as a button press.
    if (state.visible && !isVisible())
        open();
    else if (!state.visible && isVisible())
        hide();
}

// While the state says visible, the dialog does not close itself; the controller gets the press,
// and a later refresh hides the window. The base reject runs just when the state no longer wants
// the window.
void Backup3ExternalRestoreWindow::reject()
{
    // Escape or the window's close box: as OK (Stop while the restore runs, Close after it).
    if (m_pane->externalRestoreWindow().visible)
        m_pane->actERWOkButton();
    else
        QDialog::reject();
}
