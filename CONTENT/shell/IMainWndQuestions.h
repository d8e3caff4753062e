#pragma once
// The questions the hub asks the user. main installs the dialogs (MainWndController::setQuestions);
// without them nothing is shown and the safe answer is given: runs are never terminated by a quit
// nobody confirmed, and the program goes on without a missing tool. Main thread.
class IMainWndQuestions {
public:
    virtual ~IMainWndQuestions() = default;

    enum QuitAnswer : int {
        qaCancel = 0,
        qaTerminateAndQuit = 1,
    };
    // "Some processes are still running, quitting the program will terminate them." with
    // "Terminate and Quit" and "Cancel", modal on the main window.
    virtual QuitAnswer quitDialog() = 0;
    // A quit question that shows is answered "Terminate and Quit" (the session ends meanwhile);
    // nothing happens when none shows.
    virtual void answerQuitDialogTerminateAndQuit() {}
    // "Warning! The required 'gnutar' tool has not been detected!" with "Exit" and "Continue"; true
    // for "Exit".
    virtual bool tarToolMissingAlertAnswersExit() = 0;
    // The scheduler's suspend dialog; its OK comes back as MainWndController::SSD_OkButton. "down":
    // opened from a menu item. Without it the scheduler stays as it is.
    virtual void showScheduleSuspendDialog(bool down) { (void)down; }
};
