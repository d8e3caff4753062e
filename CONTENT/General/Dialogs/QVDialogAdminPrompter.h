#pragma once
// The prompter of the application: the administrator password dialog and message boxes, always on
// the main thread (a request from another thread waits there for the answer). While the launcher
// started the application no window waits for anyone: an alert then shows without holding the run.
#include "QVAdminPrompter.h"

class QVDialogAdminPrompter : public QVAdminPrompter {
public:
    PasswordAnswer askForPassword(const PasswordRequest& request) override;
    int runAlert(const Alert& alert) override;
};
