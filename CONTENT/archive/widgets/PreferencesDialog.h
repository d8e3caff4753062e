#pragma once
// The application's preferences dialog: a modal window that shows the form of its core
// (IBPreferencesController) in four groups (scheduler, logs, administrator and notifications,
// temporary files and updates) and hands every action back to it. runDialog answers 1 after OK and
// 0 after Cancel, closing the window or a quit (which closes it as its Cancel).
//
// Object names: "enableSchedule", "useAgent", "showStatusMenu", "collectLogs", "logsDetailLevel",
// "logsFolder", "btnRevealInFinder", "btnSetLogPathToDefault", "btnChooseLogFolder", "btnClearLogs",
// "ppbLogFileCountList", "viewFilesAsAdmin", "adminInfoSaveToKeychainCheck", "hideCloneWarningCheck",
// "onlyErrorsToSystemNotification", "useCustomTmpFolder", "customTmpFolder", "chooseTmpFolder",
// "chkCheckUpdateAtStart", "ppbCheckInterval", "help", "ok", "cancel".
#include "IBPreferencesController.h"

#include "FormDialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PreferencesDialog : public FormDialog {
    Q_OBJECT
public:
    PreferencesDialog(IBPreferencesController* core, QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    // Fills the dialog from the preferences and runs it modally.
    int runDialog();
    // Fills the dialog without running it (tests and screenshots).
    void setupDialog();
    void showForm() override;
    void readForm() override;

public slots:
    void accept() override;
    void reject() override;

private:
    QWidget* buildSchedulerGroup();
    QWidget* buildLogsGroup();
    QWidget* buildAdminGroup();
    QWidget* buildTmpAndUpdatesGroup();

    IBPreferencesController* m_core;
    QCheckBox* m_enableSchedule = nullptr;
    QCheckBox* m_useAgent = nullptr;
    QCheckBox* m_showStatusMenu = nullptr;
    QCheckBox* m_collectLogs = nullptr;
    QButtonGroup* m_detailLevel = nullptr;
    QLineEdit* m_logsFolder = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_defaultLogs = nullptr;
    QPushButton* m_chooseLogs = nullptr;
    QPushButton* m_clearLogs = nullptr;
    QComboBox* m_logCount = nullptr;
    QCheckBox* m_viewAsAdmin = nullptr;
    QCheckBox* m_adminKeychain = nullptr;
    QLabel* m_keyringProblem = nullptr;
    QCheckBox* m_hideCloneWarning = nullptr;
    QCheckBox* m_onlyErrors = nullptr;
    QCheckBox* m_useCustomTmp = nullptr;
    QLineEdit* m_customTmp = nullptr;
    QPushButton* m_chooseTmp = nullptr;
    QCheckBox* m_checkUpdates = nullptr;
    QComboBox* m_checkInterval = nullptr;
};

// The services behind the dialog: the administrator's keychain items and the authoriser, the
// launcher, the update-check switch of the user defaults, and the window's own questions.
class PreferencesDialogHost : public IBPreferencesHost {
public:
    // Where the dialog's questions show.
    void setWindow(QWidget* window) { m_window = window; }

    // How long the dialog waits for each answer of the keyring (at its opening, and when it keeps or
    // deletes the administrator's pair).
    static constexpr int kKeyringAnswerLimitMs = 500;

    bool isAdminKeychainPairReadable() override;
    QString keyringProblem() override { return m_keyringProblem; }
    bool userAuthorize() override;
    void clearKeychain() override;
    void removeAgentIfNeed() override;
    bool isAgentWorking() override;
    void startAgent() override;
    void sendCMWithActiveDatas() override;
    bool automaticallyChecksForUpdates() override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    qint64 updateCheckInterval() override;
    void setUpdateCheckInterval(qint64 seconds) override;
    QString chooseFolder(const QString& prompt, const QString& start) override;
    bool confirmClearLogs(const QString& folder, const QStringList& names) override;
    void revealInFileManager(const QString& folder) override;
    bool isDialogVisible() override;

private:
    QWidget* m_window = nullptr;
    QString m_keyringProblem;
};
