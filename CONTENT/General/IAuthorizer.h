#pragma once
// Administrator rights for the tools that must run as root. Rights come, in this order, from the
// process itself running as root (or sudo asking this user for no password), the name and password
// held since an earlier request, the pair kept in the keychain while "AdminInfoSaveToKeychain" is on,
// and finally the password dialog. A user who is not root gets the tool run through sudo, which
// fetches the password with our askpass helper only when it asks for one (see platform::Sudo); sudo
// only knows the logged-in user, so that is the only name the dialog offers.
//
// Every privileged start asks anew (authorize), has its command wrapped (applyTo) and frees the
// rights (release). The held pair makes later requests silent, but only for as long as runs need it:
// it is wiped once no run holds it and nothing used it for kHeldPairIdleSecs, and at quit.
//
// Passwords never reach a log, an argument list or the environment.
#include "QVAdminRights.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QVAdminInfoStore;
class QVAdminPrompter;
namespace platform {
class Process;
}

// Set at start-up when the launcher started the application for a scheduled run: no dialog then.
extern std::atomic<bool> g_startedByLauncher;

class QThread;

class IAuthorizer : public QVAdminRights {
public:
    // How the current privileged start gets its rights.
    enum class AuthorizationKind {
        None,       // no rights
        Root,       // this process is root: the tool runs directly
        NoPassword, // sudo without a password
        Password,   // sudo with the checked password, through the askpass helper
    };

    // A held pair that no run holds is wiped this long after its last use.
    static constexpr double kHeldPairIdleSecs = 300.0;
    // No dialog within this time after a cancelled one.
    static constexpr double kCancelGuardSecs = 1.0;

    // Null store: the keychain and the main preferences. Null prompter: nothing is ever shown.
    explicit IAuthorizer(QVAdminInfoStore* store = nullptr, QVAdminPrompter* prompter = nullptr);
    ~IAuthorizer() override;
    IAuthorizer(const IAuthorizer&) = delete;
    IAuthorizer& operator=(const IAuthorizer&) = delete;

    // The one instance of the application.
    static IAuthorizer& shared();

    void setPrompter(QVAdminPrompter* prompter);
    void setStore(QVAdminInfoStore* store);
    // Whether this process runs as root; tests replace the effective-user test.
    void setRootTest(std::function<bool()> isRoot);
    bool isRoot() const;

    // ---- Rights of one privileged start
    // authorizeWithUser(true), then the prompt target is reset for the next request.
    bool authorize() override;
    // Makes the command run with the rights obtained: unchanged as root, else through sudo.
    bool applyTo(platform::ProcessRequest& procRequest) override;
    // Forgets the rights of this start (the copy of the password goes with them).
    void release() override;
    bool isAsking() const override;

    // The order above; mayAsk allows the dialog.
    bool authorizeWithUser(bool mayAsk);
    // The order without the keychain failing over and without the 1 s guard: the administrator
    // dialog unless root, the held pair or the keychain pair gave rights.
    bool QVAuthorize();
    // Rights from the keychain pair; a missing, empty or refused pair turns the preference off and
    // shows the wrong-keychain alert.
    bool keychainAuthorize();
    // Rights that need no credentials: root, or sudo without a password for this user.
    bool rootAutorize();
    bool isAdminDataEmpty();
    bool createAuthorizationWithAdminData();
    // YES when the pair gives rights: the name is the logged-in user's and sudo accepts the password.
    // The rights stay for the next start.
    bool isValidAuthorizationWithLoginPassword(const QString& login, const QString& password);
    AuthorizationKind authorizationRef() const;

    // The process named in the prompt ("backup", "restore"...); null for "current".
    void setTargetString(const QString& target);
    QString targetString() const;

    // The preferences turn "Save admin access information" on: asks for the pair, checks it, keeps it
    // in the keychain and holds it.
    bool userAuthorize();
    void clearKeychain();
    void writeToKeychainNamePassword(const QString& name, const QString& password);
    // Holds the pair (see the lifetime above).
    void setLoginPassword(const QString& login, const QString& password);
    // YES after OK; never shown while the launcher started the application, nor without a prompter.
    bool showDialogWithPrompt(const QString& prompt);
    void setSaveToKeychainEnabledWithValue(bool enabled, bool value);
    bool isSaveToKeychainEnabledWithValue(bool* value) const;

    // Starts the program as root with the rights needing no credentials, else with the held pair,
    // else with the keychain pair. YES only when it really started; with a place for the process the
    // caller gets it (and its exit status), otherwise it is reaped when it ends.
    bool runAsRootProgramArgsArray(const QString& program, const QStringList& arguments,
                                   std::unique_ptr<platform::Process>* process = nullptr);

    // ---- Lifetime of the held pair
    // Wipes the held pair now (quit, or the user asks).
    void clearAdminData();
    // Wipes it when it is due; every request checks too, a timer of the application calls it.
    void expireAdminData();

    // While one exists the held pair stays, however long the run lasts.
    class RunHold {
    public:
        RunHold() = default;
        ~RunHold();
        RunHold(RunHold&& other) noexcept;
        RunHold& operator=(RunHold&& other) noexcept;
        RunHold(const RunHold&) = delete;
        RunHold& operator=(const RunHold&) = delete;

    private:
        friend class IAuthorizer;
        explicit RunHold(IAuthorizer* owner);
        IAuthorizer* m_owner = nullptr;
    };
    RunHold holdForRun();

    // ---- Texts
    // The logged-in user, the only name sudo accepts.
    static QString loginName();
    static QString promptForProcess(const QString& target);
    static QString promptForAdministrativePrivileges();
    static QString promptForKeychain();
    static QString passwordMismatchText();
    static QString wrongKeychainTitle();
    static QString wrongKeychainMessage();

private:
    struct Authorization {
        AuthorizationKind kind = AuthorizationKind::None;
        QByteArray password;
    };

    void setAuthorization(AuthorizationKind kind, const QByteArray& password = {});
    void clearAuthorization();
    bool heldPair(QString* login, QString* password);
    // The dialog loop: YES once a pair was accepted (and held).
    bool askForPair(const QString& prompt, bool offerKeychain);
    void showWrongKeychainAlert();
    // Mismatch alert: YES for "Try Again".
    bool askTryAgain();
    bool sudoUsable();
    void releaseHold();

    mutable QMutex m_lock;
    QVAdminInfoStore* m_store = nullptr;
    std::unique_ptr<QVAdminInfoStore> m_defaultStore;
    QVAdminPrompter* m_prompter = nullptr;
    std::function<bool()> m_isRoot;

    Authorization m_authorizationRef;
    bool m_authorizationCreated = false;
    QString _login;
    QString _password;
    double m_heldPairLastUse = 0;
    int m_runHolds = 0;
    QString _targetString;
    bool _saveToKeychainEnabled = false;
    bool _saveToKeychainValue = false;
    std::optional<double> _lastCanceledAutorizationSecCount;
    // The last dialog's answer, taken (and emptied) by the dialog loop.
    QString m_dialogLogin;
    QString m_dialogPassword;
    bool m_dialogSaveToKeychain = false;
    // The thread whose question is showing; a check that comes up on it meanwhile asks nothing.
    QThread* m_askingThread = nullptr;
};
