/*
 * Carries one showing of the password dialog from setupDialog through a button click to
 * takeAnswer. The held password is wiped before a new one is stored, when the answer is taken and
 * on destruction.
 */
#include "IAuthorizerDialogCore.h"

#include "platform/SecretWipe.h"

IAuthorizerDialogCore::~IAuthorizerDialogCore() { clearPassword(); }

void IAuthorizerDialogCore::clearPassword()
{
    platform::wipeSecret(m_password);
}

void IAuthorizerDialogCore::setupDialog(const QVAdminPrompter::PasswordRequest& request)
{
    m_prompt = request.prompt;
    m_userName = request.userName;
    clearPassword();
    m_saveToKeychainVisible = request.showSaveToKeychain;
    // A hidden check box counts as off, whatever value the request carries.
    m_saveToKeychain = request.showSaveToKeychain && request.saveToKeychainValue;
    m_stopModalWithCode = kStillOpen;
}

void IAuthorizerDialogCore::setPassword(const QString& password)
{
    clearPassword();
    m_password = platform::unsharedCopy(password);
}

QVAdminPrompter::PasswordAnswer IAuthorizerDialogCore::takeAnswer()
{
    QVAdminPrompter::PasswordAnswer answer;
    // Cancelled and still open both give an answer without name or password.
    answer.accepted = m_stopModalWithCode == kStopCodeOk;
    if (answer.accepted) {
        answer.userName = m_userName;
        answer.password = platform::unsharedCopy(m_password);
        answer.saveToKeychain = m_saveToKeychainVisible && m_saveToKeychain;
    }
    m_userName.clear();
    clearPassword();
    return answer;
}
