#pragma once
// The hub's questions as windows: the quit question while runs are active, the missing-tar alert,
// and the scheduler's suspend dialog, whose OK goes back to the hub. Main installs it
// (MainWndController::setQuestions). Main thread.
#include "IMainWndQuestions.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>

class MainWndController;

class MainWndQuestionDialogs : public QObject, public IMainWndQuestions {
    Q_OBJECT
public:
    explicit MainWndQuestionDialogs(MainWndController* hub, QObject* parent = nullptr);

    QuitAnswer quitDialog() override;
    void answerQuitDialogTerminateAndQuit() override;
    bool tarToolMissingAlertAnswersExit() override;
    void showScheduleSuspendDialog(bool down) override;

private:
    MainWndController* m_hub;
    // "Terminate and Quit" of the quit question while it shows.
    QPointer<QPushButton> m_quitButton;
};
