#pragma once
// The administrator password dialog: prompt, account name (not editable), password, the check box
// for saving in the keychain, OK (the Return key) and Cancel. It shows its core and forwards to it.
#include "IAuthorizerDialogCore.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class IAuthorizerDialog : public QDialog {
    Q_OBJECT
public:
    explicit IAuthorizerDialog(QWidget* parent = nullptr);
    ~IAuthorizerDialog() override;

    // Shows the dialog for the request, modal, and answers how it ended.
    QVAdminPrompter::PasswordAnswer runWithRequest(const QVAdminPrompter::PasswordRequest& request);
    // Prepares the widgets for the request without running (runWithRequest does this first).
    void setupDialog(const QVAdminPrompter::PasswordRequest& request);

    IAuthorizerDialogCore& core() { return m_core; }
    QLabel* promptField() const { return m_promptField; }
    QLineEdit* userNameField() const { return m_adUserNameField; }
    QLineEdit* passwordField() const { return m_adUserPasswordField; }
    QCheckBox* saveToKeychainBox() const { return m_saveToKeychain; }
    QPushButton* okButton() const { return m_adOkButton; }
    QPushButton* cancelButton() const { return m_adCancelButton; }

public slots:
    void reject() override;

private:
    void adOkButtonClick();
    void adCancelButtonClick();

    IAuthorizerDialogCore m_core;
    QLabel* m_promptField = nullptr;
    QLineEdit* m_adUserNameField = nullptr;
    QLineEdit* m_adUserPasswordField = nullptr;
    QCheckBox* m_saveToKeychain = nullptr;
    QPushButton* m_adOkButton = nullptr;
    QPushButton* m_adCancelButton = nullptr;
};
