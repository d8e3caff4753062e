#pragma once
// What the administrator password dialog holds and does, without a window: the prompt, the account
// name (filled in and not editable: sudo only accepts the logged-in user), the password, the check
// box for saving in the keychain and how the dialog ended. The widget only shows it and forwards.
#include "QVAdminPrompter.h"

#include <QString>

class IAuthorizerDialogCore {
public:
    enum class Focus { UserName, Password };
    // How the dialog ended.
    static constexpr qint64 kStopCodeCancel = 0;
    static constexpr qint64 kStopCodeOk = 1;
    static constexpr qint64 kStillOpen = -1;

    IAuthorizerDialogCore() = default;
    ~IAuthorizerDialogCore();
    IAuthorizerDialogCore(const IAuthorizerDialogCore&) = delete;
    IAuthorizerDialogCore& operator=(const IAuthorizerDialogCore&) = delete;

    // Prepares one showing: the prompt, the name filled in, an empty password, the check box shown
    // (or not) with its state, and the dialog open again.
    void setupDialog(const QVAdminPrompter::PasswordRequest& request);

    QString prompt() const { return m_prompt; }
    QString userName() const { return m_userName; }
    bool isUserNameEditable() const { return false; }
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool isSaveToKeychainVisible() const { return m_saveToKeychainVisible; }
    bool saveToKeychain() const { return m_saveToKeychain; }
    void setSaveToKeychain(bool on) { m_saveToKeychain = on; }
    // Where typing starts: the password when a name is filled in, else the name.
    Focus initialFocus() const { return m_userName.isEmpty() ? Focus::UserName : Focus::Password; }

    void adOkButtonClick() { m_stopModalWithCode = kStopCodeOk; }
    void adCancelButtonClick() { m_stopModalWithCode = kStopCodeCancel; }
    qint64 stopModalWithCode() const { return m_stopModalWithCode; }
    bool isFinished() const { return m_stopModalWithCode != kStillOpen; }

    // The answer of the ended dialog; the name and password fields are emptied.
    QVAdminPrompter::PasswordAnswer takeAnswer();
    // Hides the check box for the next showing.
    void killDialog() { m_saveToKeychainVisible = false; }

private:
    void clearPassword();

    QString m_prompt;
    QString m_userName;
    QString m_password;
    bool m_saveToKeychainVisible = false;
    bool m_saveToKeychain = false;
    qint64 m_stopModalWithCode = kStillOpen;
};
