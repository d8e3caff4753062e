#pragma once
// What the authoriser shows the user: the password dialog and its alerts. The application installs
// the dialog-backed prompter; without one nothing is ever shown and every question is answered "no",
// so tests and unattended runs can never block on a window.
#include <QString>
#include <QStringList>

class QVAdminPrompter {
public:
    struct PasswordRequest {
        QString prompt;
        QString userName; // filled in and not editable: the only account sudo accepts
        bool showSaveToKeychain = false;
        bool saveToKeychainValue = false;
    };

    struct PasswordAnswer {
        bool accepted = false; // OK (true) or Cancel
        QString userName;
        QString password;
        bool saveToKeychain = false;
    };

    enum class AlertStyle { Informational, Warning, Critical };

    struct Alert {
        AlertStyle style = AlertStyle::Critical;
        QString messageText;
        QString informativeText;
        QStringList buttons; // first one is the default
    };

    virtual ~QVAdminPrompter() = default;

    // Shows the password dialog and waits for OK or Cancel.
    virtual PasswordAnswer askForPassword(const PasswordRequest& request) = 0;
    // Shows the alert; the index of the button chosen, -1 when it could not be shown or was not
    // waited for.
    virtual int runAlert(const Alert& alert) = 0;
};
