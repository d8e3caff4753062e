/*
 * Asks for an administrator password in a modal dialog whose state lives in m_core; the widgets
 * only mirror it. setupDialog loads a request into the core and copies the result to the widgets,
 * edits flow back through the connections, and the buttons report the outcome. runWithRequest ties
 * these together and returns the answer taken from the core.
 */
#include "IAuthorizerDialog.h"

#include "QVFormat.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

IAuthorizerDialog::IAuthorizerDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QVLocalized("Authorization"));
    setModal(true);

    m_promptField = new QLabel(this);
    m_promptField->setWordWrap(true);
    m_adUserNameField = new QLineEdit(this);
    m_adUserNameField->setReadOnly(true);
    m_adUserPasswordField = new QLineEdit(this);
    m_adUserPasswordField->setEchoMode(QLineEdit::Password);
    m_saveToKeychain = new QCheckBox(QVLocalized("Save admin access information"), this);

    auto* buttons = new QDialogButtonBox(this);
    m_adOkButton = buttons->addButton(QDialogButtonBox::Ok);
    m_adCancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_adOkButton->setDefault(true);
    m_adOkButton->setAutoDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(QVLocalized("Name:"), m_adUserNameField);
    fields->addRow(QVLocalized("Password:"), m_adUserPasswordField);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_promptField);
    layout->addLayout(fields);
    layout->addWidget(m_saveToKeychain);
    layout->addWidget(buttons);

    // textChanged also fires for changes made by code, so clearing the field empties the core's
    // password as well.
    connect(m_adUserPasswordField, &QLineEdit::textChanged, this, [this](const QString& text) { m_core.setPassword(text); });
    connect(m_saveToKeychain, &QCheckBox::toggled, this, [this](bool on) { m_core.setSaveToKeychain(on); });
    connect(m_adOkButton, &QPushButton::clicked, this, &IAuthorizerDialog::adOkButtonClick);
    connect(m_adCancelButton, &QPushButton::clicked, this, &IAuthorizerDialog::adCancelButtonClick);
}

IAuthorizerDialog::~IAuthorizerDialog() = default;

void IAuthorizerDialog::setupDialog(const QVAdminPrompter::PasswordRequest& request)
{
    m_core.setupDialog(request);
    m_promptField->setText(m_core.prompt());
    m_adUserNameField->setText(m_core.userName());
    m_adUserPasswordField->clear();
    m_saveToKeychain->setVisible(m_core.isSaveToKeychainVisible());
    m_saveToKeychain->setChecked(m_core.saveToKeychain());
    adjustSize();
    // Over the middle of the window it asks for, all of it on that window's screen; in the middle of
    // its screen when no window of ours is in front.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // A hidden parent has no useful position, so the dialog is centred on its own screen instead.
    if (over && !over->isVisible())
        over = nullptr;
    if (const QScreen* screen = over ? over->screen() : this->screen()) {
        const QRect area = screen->availableGeometry();
        const QPoint centre = over ? over->frameGeometry().center() : area.center();
        QPoint topLeft = centre - QPoint(width() / 2, height() / 2);
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919, a
        // dialog 400 wide may start at 1520 at most. One 2000 wide would give -80, which qMax
        // lifts to 0, so its left edge stays visible and qBound gets a valid range.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() + 1 - width())));
        topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() + 1 - height())));
        move(topLeft);
    }
    if (m_core.initialFocus() == IAuthorizerDialogCore::Focus::Password)
        m_adUserPasswordField->setFocus();
    else
        m_adUserNameField->setFocus();
}

QVAdminPrompter::PasswordAnswer IAuthorizerDialog::runWithRequest(const QVAdminPrompter::PasswordRequest& request)
{
    setupDialog(request);
    exec();
    // exec can also end without a button or reject, for instance when the dialog is hidden by
    // code; that counts as a cancel.
    if (!m_core.isFinished())
        m_core.adCancelButtonClick();
    // The answer must be taken before the field is cleared, because clearing it passes an empty
    // password to the core.
    QVAdminPrompter::PasswordAnswer answer = m_core.takeAnswer();
    m_adUserPasswordField->clear();
    m_core.killDialog();
    return answer;
}

void IAuthorizerDialog::adOkButtonClick()
{
    // The core hears the outcome before the dialog closes, so it is settled when exec returns in
    // runWithRequest.
    m_core.adOkButtonClick();
    QDialog::accept();
}

void IAuthorizerDialog::adCancelButtonClick()
{
    m_core.adCancelButtonClick();
    // Calls the base class directly: the override below would report the cancel to the core a
    // second time.
    QDialog::reject();
}

// Escape and the window's close button cancel.
void IAuthorizerDialog::reject()
{
    m_core.adCancelButtonClick();
    QDialog::reject();
}
