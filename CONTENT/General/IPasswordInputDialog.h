#pragma once
// The shared password dialog. It asks for a project's password when a project is run or restored
// (the small window), for a new password (the full window), or for the password and size limit of a
// new encrypted disk image (the creation window), and offers to remember the password in the user's
// keychain.
//
// This class is the dialog's logic and the state of every control. The windows that show it
// (PasswordInputWindows) draw that state and forward what the user does through the "user side"
// calls below, so tests drive the dialog without a window through a View of their own.
//
// A password is held no longer than needed: the fields are emptied whenever a window closes, the
// obtained password stays only until the caller has read it (forgetPassword(), or the next request),
// and nothing here ever logs it.
#include "IPasswordMD5.h"
#include "QVFormatter.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IPasswordInputDialog : public QObject {
    Q_OBJECT
public:
    // Dialog types.
    static constexpr int kTypeEnter = 1;       // enter a project's password (small window)
    static constexpr int kTypeSet = 2;         // set a new password (full window)
    static constexpr int kTypeDICreation = 3;  // password and size of a new disk image

    // Codes that end a window's modal run.
    static constexpr int kModalOk = 1;
    static constexpr int kModalCancel = 2;

    // The three windows: wSmallDlg, wFullDlg, wDICreationDlg.
    enum class Window { Small, Full, DICreation };

    enum class Control {
        // small window
        SmallPrompt, SmallPassword, SmallRemember, SmallWarning, SmallOk, SmallCancel,
        // full window
        FullPrompt, FullPassword, FullVerify, FullNote, FullRemember, FullOk, FullCancel,
        // creation window
        DIProtect, DIPassword, DIVerify, DIMismatchIcon, DIRemember, DISizeLimit, DISourceNote,
        DIWarning, DIOk, DICancel,
    };

    // What a control shows: its text (a switch's title, a field's content), whether a switch is on,
    // whether it is enabled and whether it is shown.
    struct ControlState {
        QString text;
        bool checked = false;
        bool enabled = true;
        bool visible = true;
    };

    // What the windows do for the dialog.
    class View {
    public:
        virtual ~View() = default;
        // Shows the window modally and returns once the dialog has stopped it, with the code it was
        // stopped with; 0 when the window cannot be shown.
        virtual int runModal(Window window) = 0;
        // Ends the window's modal run with the code.
        virtual void stopModal(Window window, int code) = 0;
        virtual void closeWindow(Window window) = 0;
        // A critical alert over the window with one button "OK"; `ended` runs once it is dismissed.
        virtual void showCriticalSheet(Window window, const QString& text, std::function<void()> ended) = 0;
        virtual void beep() = 0;
    };

    // The keychain items of project passwords (account = the project's UUID).
    class KeychainAccess {
    public:
        virtual ~KeychainAccess() = default;
        virtual bool hasItem(const QString& itemName, const QString& account) = 0;
        // Empty when there is none.
        virtual QString password(const QString& itemName, const QString& account) = 0;
        virtual bool add(const QString& itemName, const QString& account, const QString& password) = 0;
        virtual bool modify(const QString& itemName, const QString& account, const QString& password) = 0;
    };
    // The user's keychain (RZKeychain).
    static std::unique_ptr<KeychainAccess> userKeychain();

    // Texts of the dialog.
    static constexpr char kUndefinedProjectLog[] = "Title or UUID of Backup project not defined!\n";
    static constexpr char kLoadFailedLog[] = "Failed to load PasswordInput.nib";
    static constexpr char kBackupPasswordTitle[] = "Backup Password";
    static constexpr char kRestorePasswordTitle[] = "Restore Password";
    static constexpr char kSecurePrompt[] = "Enter the password to secure backup";
    static constexpr char kRestorePrompt[] = "Enter the password to restore backup";
    static constexpr char kRememberTitle[] = "Remember password in my keychain";
    static constexpr char kPasswordsDoNotMatch[] = "Passwords do not match";
    static constexpr char kPasswordWrong[] = "The password is wrong";
    static constexpr char kPasswordBlank[] = "Password can not be blank";
    static constexpr char kVerifyMismatchAlert[] =
        "Your password does not match the verify password. Please try again.";

    // Makes the windows of a dialog; the application installs it, so that engines never make one.
    using ViewFactory = std::function<std::unique_ptr<View>(IPasswordInputDialog* dialog)>;
    static void setViewFactory(ViewFactory factory);
    // The application's dialog with its windows; nothing (after the console line kLoadFailedLog)
    // while no view is installed: nobody could answer it.
    static IPasswordInputDialog* sharedPasswordInputDialog();

    // A dialog shown by `view`, remembering in `keychain` (the user's keychain when none is given).
    explicit IPasswordInputDialog(std::unique_ptr<View> view, std::unique_ptr<KeychainAccess> keychain = nullptr,
                                  QObject* parent = nullptr);
    ~IPasswordInputDialog() override;
    // Replaces the view (the windows need the dialog before the dialog can hold them).
    void setView(std::unique_ptr<View> view);

    // ---- Requests. Title and UUID must be set before each; they are cleared after it.
    void setTitle(const QString& projectTitle);
    void setUUID(const QString& projectUUID);
    // The prompt of the small window for the next request in place of the default one (a caller
    // that unlocks something that exists says so); cleared after the request.
    void setPrompt(const QString& prompt) { m_prompt = prompt; }
    // Presets the remember switch of all three windows and the flag.
    void setPasswordInKeychain(bool remember);
    // The remember flag after the dialog (the switches keep it in step with the user's choice).
    bool isPasswordInKeychainChecked() const { return m_passwordInKeychain; }
    // The digest a typed or remembered password must match; nothing accepts any password.
    void setPasswordMD5(const std::optional<IPasswordMD5>& digest);
    // Creation window settings: the note on the source size (null counts as empty) and the minimum
    // size in GB (negative counts as 0 for the minimum; the field shows the value given).
    void setDICreationSourceSizeNote(const QString& note);
    void setMinSizeInGB(double gigabytes);
    // Whether the creation window asks for the size limit (yes unless told); a caller that decides
    // the size itself says so in the note instead.
    void setSizeLimitAsked(bool asked) { m_sizeLimitAsked = asked; }
    bool isSizeLimitAsked() const { return m_sizeLimitAsked; }

    // Type 1 (small window) or 2 (full window): true when a password was obtained. A remembered
    // password that matches the digest is taken without showing anything.
    bool executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(int type,
                                                                      const std::optional<IPasswordMD5>& testDigest,
                                                                      bool canChangePassword,
                                                                      bool incrementalBackup);
    // The creation window: true when the user confirmed it.
    bool executeDICreation();

    // The password the last request obtained (empty after a cancelled one, and with the creation
    // window's protection off); null for any other dialog type.
    QString password() const;
    // Drops the obtained password; callers do so once they have used it.
    void forgetPassword();
    // The size limit field's whole number (GB).
    qint64 sizeLimit() const;
    // Whether the creation window's entries are complete: protection off, or the verify field not
    // empty and equal to the password.
    bool needActivateOkButton() const;

    // ---- Actions of the windows
    void clickOk();
    void clickCancel();
    void clickClose();
    void clickYes();
    void clickNo();
    void changePasswordInKeychain(Control sender);
    void changeDICreationPasswordOptions();
    void changeVerifyPassword();
    void changeSizeLimit();
    void controlTextDidChange(Control control);
    void windowWillClose(Window window);

    // ---- User side: what the windows forward
    // The user changed a field's text. The size field takes only what its formatter accepts: a
    // refused text leaves the field as it was and answers false.
    bool typeText(Control field, const QString& text);
    // The user set a switch.
    void setSwitch(Control control, bool on);
    // The user left a field (ended editing).
    void leaveField(Control field);
    // The user pressed a button.
    void click(Control button);

    // ---- State for the windows and tests
    const ControlState& controlState(Control control) const;
    QString windowTitle(Window window) const { return m_windowTitles.value(window); }
    // The field that has the keyboard focus when the window opens.
    std::optional<Control> focusedControl(Window window) const;
    // The window whose modal run is going on, if any.
    std::optional<Window> runningWindow() const { return m_running; }
    // The size field's formatter (its locale is the field's locale).
    QVFormatter* sizeFormatter() const { return m_sizeFormatter; }
    static Window windowOf(Control control);

    int dialogType() const { return m_type; }
    QString title() const { return m_title; }
    QString uuid() const { return m_uuid; }
    const std::optional<IPasswordMD5>& testPasswordMD5() const { return m_testDigest; }
    bool canChangePassword() const { return m_canChangePassword; }
    bool incrementalBackup() const { return m_incrementalBackup; }
    double minSizeInGB() const { return m_minSizeInGB; }
    QString sourceSizeNote() const { return m_sourceSizeNote; }

signals:
    void controlChanged(IPasswordInputDialog::Control control);

private:
    void setText(Control control, const QString& text);
    void setChecked(Control control, bool checked);
    void setEnabled(Control control, bool enabled);
    void setVisible(Control control, bool visible);
    ControlState& state(Control control);

    void setupDialog();
    void prepareDICreation();
    bool validateSmall();
    bool validateFull();
    bool validateDialogInfo();
    // Runs the window modally; the password is taken from its field when it ends with OK.
    int runWindow(Window window);
    void stop(int code);
    void takePassword(Window window);
    void clearPasswordFields();
    void storePasswordInKeychain();
    void endRequest();
    void logUndefinedProject() const;
    QString sizeText(double value) const;

    std::unique_ptr<View> m_view;
    std::unique_ptr<KeychainAccess> m_keychain;
    QVFormatter* m_sizeFormatter = nullptr;

    QHash<Control, ControlState> m_controls;
    QHash<Window, QString> m_windowTitles;
    QHash<Window, Control> m_focus;
    std::optional<Window> m_running;
    bool m_stopped = false;

    int m_type = 0;
    QString m_title;
    QString m_uuid;
    std::optional<IPasswordMD5> m_testDigest;
    bool m_canChangePassword = false;
    bool m_incrementalBackup = false; // kept for the callers; the dialog does not use it
    bool m_passwordInKeychain = true;
    double m_minSizeInGB = 0;
    bool m_sizeLimitAsked = true;
    QString m_prompt;
    QString m_sourceSizeNote = QStringLiteral("");
    QString m_password;
};

inline size_t qHash(IPasswordInputDialog::Control key, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(key), seed);
}
inline size_t qHash(IPasswordInputDialog::Window key, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(key), seed);
}
