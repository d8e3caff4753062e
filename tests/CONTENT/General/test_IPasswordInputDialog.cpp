/*
 * Runs the password dialog without a screen, with a fake view for the windows and a fake keychain
 * for the store. A test puts the user's actions into the view's script, which runs while a request
 * is open, then starts the request and checks its answer, the password held, the windows shown and
 * the keychain writes. A request uses up the title and UUID it was given, so the helpers set both
 * before each call. What the user sees has to be checked inside the script, because the password
 * fields are emptied when the request ends.
 */
#include "IPasswordInputDialog.h"

#include "PasswordDialogTestSupport.h"
#include "RZKeychain.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pwdtest;

namespace {

// The title gives the keychain item its name, here "QV: Work", and the UUID is the account under
// which the item is stored.
constexpr char kTitle[] = "Work";
constexpr char kUuid[] = "0A1B2C3D-0000-4000-8000-000000000001";

class PasswordDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto view = std::make_unique<FakeView>();
        auto keychain = std::make_unique<FakeKeychain>();
        // The plain pointers are taken before the move. The dialog owns both fakes from then on,
        // so these pointers are good only as long as m_dialog lives.
        m_view = view.get();
        m_keychain = keychain.get();
        m_dialog = std::make_unique<IPasswordInputDialog>(std::move(view), std::move(keychain));
        // The view passes this pointer to the scripts. It can be set only now, because the dialog
        // needs its view to be constructed.
        m_view->dialog = m_dialog.get();
        // A fixed locale keeps expected texts such as "5.00" independent of the machine's
        // settings.
        m_dialog->sizeFormatter()->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Counts refused size input in place of a sound.
        m_dialog->sizeFormatter()->setBeep([this] { ++m_formatterBeeps; });
    }

    void setProject()
    {
        m_dialog->setTitle(QString::fromUtf8(kTitle));
        m_dialog->setUUID(QString::fromUtf8(kUuid));
    }
    // Asks for a password in the small window. Without a digest it accepts any text, even an empty
    // one. With canChange false the window carries the restore title and prompt.
    bool enter(const std::optional<IPasswordMD5>& digest, bool canChange = true)
    {
        setProject();
        return m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
            IPasswordInputDialog::kTypeEnter, digest, canChange, false);
    }
    // Asks for a new password in the full window, where it is typed twice. There is no earlier
    // password to compare with, hence no digest.
    bool set()
    {
        setProject();
        return m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
            IPasswordInputDialog::kTypeSet, std::nullopt, true, false);
    }
    // Opens the DICreation window, which adds a size limit and a protection switch to the two
    // password fields.
    bool create()
    {
        setProject();
        return m_dialog->executeDICreation();
    }
    // Writes straight into the fake's map under the same account and name that the dialog uses, so
    // the adds and modifies counters don't move.
    void rememberInKeychain(const QString& password)
    {
        m_keychain->items.insert(QString::fromUtf8(kUuid), {RZKeychain::projectPasswordItemName(kTitle), password});
    }
    const IPasswordInputDialog::ControlState& control(Control c) const { return m_dialog->controlState(c); }

    FakeView* m_view = nullptr;
    FakeKeychain* m_keychain = nullptr;
    std::unique_ptr<IPasswordInputDialog> m_dialog;
    // Beeps of the size formatter only. The dialog's own beeps are counted in m_view->beeps.
    int m_formatterBeeps = 0;
};

// A null pointer in a case table means that there is no digest at all, which is not the same as
// the digest of an empty password: the first accepts any text, the second would not.
std::optional<IPasswordMD5> digestOf(const char* password)
{
    if (!password)
        return std::nullopt;
    return IPasswordMD5::createWithPassword(QString::fromUtf8(password));
}

// The password fields of all three windows, used to show that none of them keeps its text after a
// request. A new password field has to be added here to be covered.
const QList<Control> kPasswordFields = {Control::SmallPassword, Control::FullPassword, Control::FullVerify,
                                        Control::DIPassword, Control::DIVerify};

} // namespace

// The match is exact, so "Secret" fails against the digest of "secret". An empty text is refused
// only when there is a digest, and it has a warning of its own.
TEST_F(PasswordDialog, EnterWindowChecksThePasswordAgainstTheDigest)
{
    const struct {
        const char* what;
        const char* digest; // none: any text is accepted
        const char* typed;
        bool accepted;
        const char* warning;
    } cases[] = {
        {"no digest, a text", nullptr, "anything", true, nullptr},
        {"no digest, empty text", nullptr, "", true, nullptr},
        {"matching password", "secret", "secret", true, nullptr},
        {"other password", "secret", "Secret", false, IPasswordInputDialog::kPasswordWrong},
        {"empty password", "secret", "", false, IPasswordInputDialog::kPasswordBlank},
    };
    // Nothing remembered: every case shows the window.
    m_dialog->setPasswordInKeychain(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These are filled in by the script while the window is open and compared once the request
        // has returned.
        bool stillOpen = false;
        QString warning;
        bool warningShown = false;
        m_view->script = [&](IPasswordInputDialog& d, FakeView& v) {
            d.typeText(Control::SmallPassword, QString::fromUtf8(c.typed));
            d.click(Control::SmallOk);
            // The view gets a stop code when the modal run is ended. No code after the click on OK
            // therefore means that the password was refused and the window is still open.
            stillOpen = !v.stoppedCode.has_value();
            warning = d.controlState(Control::SmallWarning).text;
            warningShown = d.controlState(Control::SmallWarning).visible;
            if (stillOpen) {
                // Typing again hides the warning.
                d.typeText(Control::SmallPassword, QStringLiteral("x"));
                EXPECT_FALSE(d.controlState(Control::SmallWarning).visible);
                // A refused OK leaves the request running, so the script has to leave by another
                // way.
                d.click(Control::SmallCancel);
            }
        };
        const bool result = enter(digestOf(c.digest));
        EXPECT_EQ(result, c.accepted);
        EXPECT_EQ(stillOpen, !c.accepted);
        EXPECT_EQ(warningShown, !c.accepted);
        if (c.warning) {
            EXPECT_EQ(warning, QString::fromUtf8(c.warning));
        }
        EXPECT_EQ(m_dialog->password(), c.accepted ? QString::fromUtf8(c.typed) : QStringLiteral(""));
        // Needed beside the comparison above, because in Qt a null string equals an empty one.
        // After a request like this the password is empty, while null belongs to a dialog that has
        // had none.
        EXPECT_FALSE(m_dialog->password().isNull());
        EXPECT_EQ(m_view->shown.last(), Window::Small);
        EXPECT_EQ(m_view->closed.last(), Window::Small);
    }
}

TEST_F(PasswordDialog, EveryWayOutButOkAnswersNo)
{
    // The last row is the window going away without a button being used. It has to end the modal
    // run with the cancel code like the others, or the request would not return.
    const struct {
        const char* what;
        std::function<void(IPasswordInputDialog&)> leave;
    } cases[] = {
        {"Cancel button", [](IPasswordInputDialog& d) { d.click(Control::SmallCancel); }},
        {"close box", [](IPasswordInputDialog& d) { d.clickClose(); }},
        {"No", [](IPasswordInputDialog& d) { d.clickNo(); }},
        {"window closing", [](IPasswordInputDialog& d) { d.windowWillClose(Window::Small); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_view->script = [&](IPasswordInputDialog& d, FakeView&) {
            // Typed first, so that the empty password afterwards shows that the text was dropped
            // on the way out.
            d.typeText(Control::SmallPassword, QStringLiteral("typed"));
            c.leave(d);
        };
        EXPECT_FALSE(enter(std::nullopt));
        EXPECT_EQ(m_view->stoppedCode, IPasswordInputDialog::kModalCancel);
        EXPECT_EQ(m_dialog->password(), QStringLiteral(""));
        EXPECT_EQ(m_keychain->adds + m_keychain->modifies, 0);
    }
}

TEST_F(PasswordDialog, YesConfirmsWithTheSameChecksAsOk)
{
    // Both attempts happen in one modal run: the wrong password must not end it, and the right one
    // then does.
    m_view->script = [](IPasswordInputDialog& d, FakeView& v) {
        d.typeText(Control::SmallPassword, QStringLiteral("wrong"));
        d.clickYes();
        EXPECT_FALSE(v.stoppedCode.has_value());
        d.typeText(Control::SmallPassword, QStringLiteral("secret"));
        d.clickYes();
    };
    EXPECT_TRUE(enter(digestOf("secret")));
    EXPECT_EQ(m_dialog->password(), QStringLiteral("secret"));
}

// Accepts only two equal texts that aren't empty. Every refusal in the table takes the same path,
// the blank one included: one beep, one mismatch sheet, both fields emptied, and the window stays
// open.
TEST_F(PasswordDialog, SetWindowNeedsEqualNonEmptyFields)
{
    const struct {
        const char* what;
        const char* password;
        const char* verify;
        bool accepted;
    } cases[] = {
        {"equal", "n3w", "n3w", true},
        {"different", "n3w", "new", false},
        {"verify empty", "n3w", "", false},
        {"both empty", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The view adds up sheets and beeps over the whole test, so they start anew for each case.
        m_view->sheets.clear();
        m_view->beeps = 0;
        bool stillOpen = false;
        m_view->script = [&](IPasswordInputDialog& d, FakeView& v) {
            d.typeText(Control::FullPassword, QString::fromUtf8(c.password));
            d.typeText(Control::FullVerify, QString::fromUtf8(c.verify));
            d.clickOk();
            stillOpen = !v.stoppedCode.has_value();
            if (stillOpen) {
                // The sheet has ended: both fields are empty again, and the window stays.
                EXPECT_EQ(d.controlState(Control::FullPassword).text, QStringLiteral(""));
                EXPECT_EQ(d.controlState(Control::FullVerify).text, QStringLiteral(""));
                d.click(Control::FullCancel);
            }
        };
        EXPECT_EQ(set(), c.accepted);
        EXPECT_EQ(stillOpen, !c.accepted);
        EXPECT_EQ(m_view->shown.last(), Window::Full);
        EXPECT_EQ(m_view->beeps, c.accepted ? 0 : 1);
        EXPECT_EQ(m_view->sheets,
                  c.accepted ? QStringList() : QStringList{QString::fromUtf8(IPasswordInputDialog::kVerifyMismatchAlert)});
        EXPECT_EQ(m_dialog->password(), c.accepted ? QString::fromUtf8(c.password) : QStringLiteral(""));
    }
}

TEST_F(PasswordDialog, SetWindowKeepsFieldsUntilTheSheetEnds)
{
    // Makes the view hold back the end of the sheet in pendingSheetEnd, which lets the script look
    // at the fields while the alert is still up.
    m_view->dismissSheets = false;
    m_view->script = [](IPasswordInputDialog& d, FakeView& v) {
        d.typeText(Control::FullPassword, QStringLiteral("a"));
        d.typeText(Control::FullVerify, QStringLiteral("b"));
        d.clickOk();
        EXPECT_EQ(d.controlState(Control::FullPassword).text, QStringLiteral("a"));
        // ASSERT leaves the script here if the dialog handed over no callback, so that an unset
        // one isn't called.
        ASSERT_TRUE(v.pendingSheetEnd);
        v.pendingSheetEnd();
        EXPECT_EQ(d.controlState(Control::FullPassword).text, QStringLiteral(""));
        EXPECT_EQ(d.controlState(Control::FullVerify).text, QStringLiteral(""));
        // The end of the sheet empties the fields but not the request: that stays open until
        // Cancel.
        EXPECT_FALSE(v.stoppedCode.has_value());
        d.clickCancel();
    };
    EXPECT_FALSE(set());
}

TEST_F(PasswordDialog, TypingEnablesTheSetWindowsOkAndHidesWarnings)
{
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        EXPECT_FALSE(d.controlState(Control::FullOk).enabled);
        d.typeText(Control::FullPassword, QStringLiteral("p"));
        EXPECT_TRUE(d.controlState(Control::FullOk).enabled);
        // Emptying the verify field doesn't disable OK while the password field still holds "p".
        // It is the empty password field below that does.
        d.typeText(Control::FullVerify, QStringLiteral(""));
        EXPECT_TRUE(d.controlState(Control::FullOk).enabled);
        d.typeText(Control::FullPassword, QStringLiteral(""));
        EXPECT_FALSE(d.controlState(Control::FullOk).enabled);
        // A disabled OK does nothing.
        d.click(Control::FullOk);
        d.clickCancel();
    };
    EXPECT_FALSE(set());
    // Had the disabled OK been acted on, the two empty fields would have been refused with a beep.
    EXPECT_EQ(m_view->beeps, 0);
    // The small field steers the same button.
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        d.typeText(Control::SmallPassword, QStringLiteral("p"));
        EXPECT_TRUE(d.controlState(Control::FullOk).enabled);
        d.clickCancel();
        // Cancel prepares the windows afresh.
        EXPECT_FALSE(d.controlState(Control::FullOk).enabled);
        EXPECT_TRUE(d.controlState(Control::SmallOk).enabled);
    };
    EXPECT_FALSE(enter(std::nullopt));
}

TEST_F(PasswordDialog, TitlesPromptsAndSwitchTexts)
{
    // canChange decides the small window's title and the prompt. The full window's title and the
    // switch texts are the same in both cases.
    const struct {
        bool canChange;
        const char* smallTitle;
        const char* prompt;
    } cases[] = {
        {true, kTitle, IPasswordInputDialog::kSecurePrompt},
        {false, IPasswordInputDialog::kRestorePasswordTitle, IPasswordInputDialog::kRestorePrompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canChange);
        m_view->script = [&](IPasswordInputDialog& d, FakeView&) {
            EXPECT_EQ(d.controlState(Control::SmallPrompt).text, QString::fromUtf8(c.prompt));
            // The windows are all prepared for each request, so the full window can be checked
            // although the small one is shown.
            EXPECT_EQ(d.windowTitle(Window::Full), QString::fromUtf8(kTitle));
            EXPECT_EQ(d.controlState(Control::SmallRemember).text, QStringLiteral("Remember password in my keychain"));
            EXPECT_EQ(d.controlState(Control::FullRemember).text, QStringLiteral("Remember password in my keychain"));
            EXPECT_EQ(d.focusedControl(Window::Small), Control::SmallPassword);
            EXPECT_EQ(d.focusedControl(Window::Full), Control::FullPassword);
            EXPECT_FALSE(d.controlState(Control::SmallWarning).visible);
            EXPECT_TRUE(d.canChangePassword() == c.canChange);
            d.clickCancel();
        };
        EXPECT_FALSE(enter(std::nullopt, c.canChange));
        // Read from what the view noted on opening the window, because the project title is
        // dropped when the request ends.
        EXPECT_EQ(m_view->titlesWhenShown.value(Window::Small), QString::fromUtf8(c.smallTitle));
    }
}

// The window is skipped only if three things hold together: the remember switch is on, the
// keychain has an item for the project, and its password matches the digest. Without a digest a
// stored password can't be checked, so the user is asked. In the other cases the script types
// "secret", so the answer and the password are alike in every row, and only the list of shown
// windows tells them apart.
TEST_F(PasswordDialog, RememberedPasswordThatMatchesNeedsNoWindow)
{
    const struct {
        const char* what;
        bool remember;
        const char* digest;
        const char* remembered; // none: no keychain item
        bool withoutWindow;
    } cases[] = {
        {"matching item", true, "secret", "secret", true},
        {"item of another password", true, "secret", "old", false},
        {"no item", true, "secret", nullptr, false},
        {"remember switch off", false, "secret", "secret", false},
        {"no digest to check against", true, nullptr, "secret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_keychain->items.clear();
        if (c.remembered)
            rememberInKeychain(QString::fromUtf8(c.remembered));
        m_dialog->setPasswordInKeychain(c.remember);
        // Cleared for each case, so that an empty list means no window was opened for this one.
        m_view->shown.clear();
        m_view->script = [](IPasswordInputDialog& d, FakeView&) {
            d.typeText(Control::SmallPassword, QStringLiteral("secret"));
            d.clickOk();
        };
        EXPECT_TRUE(enter(digestOf(c.digest)));
        EXPECT_EQ(m_view->shown.isEmpty(), c.withoutWindow);
        EXPECT_EQ(m_dialog->password(), QStringLiteral("secret"));
        // The request is over either way.
        EXPECT_TRUE(m_dialog->title().isEmpty());
        EXPECT_TRUE(m_dialog->uuid().isEmpty());
        EXPECT_FALSE(m_dialog->testPasswordMD5().has_value());
        // Nothing taken from the keychain lingers in a field.
        for (Control f : kPasswordFields)
            EXPECT_TRUE(m_dialog->controlState(f).text.isEmpty());
    }
}

// An accepted password is stored if the switch is on when OK is pressed and the text isn't empty.
// A project that already has an item gets that item changed, not a second one added. An empty
// password is a valid answer here, there being no digest, but it isn't stored.
TEST_F(PasswordDialog, ConfirmedPasswordIsRememberedInTheKeychain)
{
    const struct {
        const char* what;
        bool rememberPreset;
        std::optional<bool> userSwitch; // what the user sets the switch to, if anything
        const char* existing;           // an item of the project before
        const char* typed;
        bool ok;
        const char* stored;             // what the item holds afterwards (none: no item)
        int adds;
        int modifies;
    } cases[] = {
        {"new item", true, std::nullopt, nullptr, "p1", true, "p1", 1, 0},
        {"existing item changed", true, std::nullopt, "old", "p2", true, "p2", 0, 1},
        {"switched off by the user", true, false, nullptr, "p3", true, nullptr, 0, 0},
        {"switched on by the user", false, true, nullptr, "p4", true, "p4", 1, 0},
        {"remember off", false, std::nullopt, nullptr, "p5", true, nullptr, 0, 0},
        {"empty password", true, std::nullopt, nullptr, "", true, nullptr, 0, 0},
        {"cancelled", true, std::nullopt, nullptr, "p6", false, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_keychain->items.clear();
        m_keychain->adds = m_keychain->modifies = 0;
        if (c.existing)
            rememberInKeychain(QString::fromUtf8(c.existing));
        m_dialog->setPasswordInKeychain(c.rememberPreset);
        m_view->script = [&](IPasswordInputDialog& d, FakeView&) {
            // The setting reaches the switch when the window is prepared, before the user can
            // touch it.
            EXPECT_EQ(d.controlState(Control::SmallRemember).checked, c.rememberPreset);
            if (c.userSwitch)
                d.setSwitch(Control::SmallRemember, *c.userSwitch);
            d.typeText(Control::SmallPassword, QString::fromUtf8(c.typed));
            if (c.ok)
                d.clickOk();
            else
                d.clickCancel();
        };
        EXPECT_EQ(enter(std::nullopt), c.ok);
        // The user's choice replaces the setting and outlasts the request: preset true and
        // switched off gives false. This is why each case sets the preset again.
        EXPECT_EQ(m_dialog->isPasswordInKeychainChecked(), c.userSwitch.value_or(c.rememberPreset));
        EXPECT_EQ(m_keychain->adds, c.adds);
        EXPECT_EQ(m_keychain->modifies, c.modifies);
        const QString account = QString::fromUtf8(kUuid);
        if (c.stored) {
            ASSERT_TRUE(m_keychain->items.contains(account));
            EXPECT_EQ(m_keychain->items.value(account).password, QString::fromUtf8(c.stored));
            EXPECT_EQ(m_keychain->items.value(account).name, QStringLiteral("QV: Work"));
        } else if (!c.existing) {
            // Guarded because an item from before would remain when nothing is stored, though no
            // row has that combination.
            EXPECT_FALSE(m_keychain->items.contains(account));
        }
    }
}

TEST_F(PasswordDialog, RequestsWithoutTitleOrUuidAnswerNo)
{
    // A title without a UUID, a UUID without a title and neither of them are all refused in the
    // same way, before a window opens.
    const struct {
        const char* title;
        const char* uuid;
    } cases[] = {{"", kUuid}, {kTitle, ""}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "|" + c.uuid);
        // Both kinds of request have to make the same check: 0 is the password request, 1 the
        // creation request.
        for (int request = 0; request < 2; ++request) {
            // Made anew for each request, so that lines holds the output of this one only and
            // exactly one message can be expected.
            MessageCapture capture;
            m_dialog->setTitle(QString::fromUtf8(c.title));
            m_dialog->setUUID(QString::fromUtf8(c.uuid));
            const bool result = request == 0
                ? m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, false)
                : m_dialog->executeDICreation();
            EXPECT_FALSE(result);
            EXPECT_EQ(capture.lines, QStringList{QStringLiteral("Title or UUID of Backup project not defined!")});
            EXPECT_TRUE(m_view->shown.isEmpty());
            // A refused request clears both values too. With kTitle set and no UUID, the title
            // would otherwise wait for a later UUID and join a request it wasn't meant for.
            EXPECT_TRUE(m_dialog->title().isEmpty());
            EXPECT_TRUE(m_dialog->uuid().isEmpty());
        }
    }
    // Title and UUID hold for one request only.
    setProject();
    // An empty text is accepted without a digest, so the first call answers yes. The second call
    // has the same arguments and fails only because the title and UUID are used up.
    m_view->script = [](IPasswordInputDialog& d, FakeView&) { d.clickOk(); };
    EXPECT_TRUE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, false));
    EXPECT_FALSE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, false));
}

TEST_F(PasswordDialog, OtherTypesAnswerNoWithoutAWindow)
{
    // Type values that this call doesn't serve, one of them negative. They must come back without
    // opening a window, since no user is there to close it.
    for (int type : {0, 3, 4, -1}) {
        SCOPED_TRACE(type);
        setProject();
        EXPECT_FALSE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(type, std::nullopt,
                                                                                            true, false));
        EXPECT_TRUE(m_view->shown.isEmpty());
        // The request is used up even though its type was refused.
        EXPECT_TRUE(m_dialog->title().isEmpty());
        // For 0, 4 and -1 the password is null, not merely empty. As 4 and -1 come after 3 in the
        // loop, this also shows that the outcome doesn't depend on the request before.
        if (type != 3) {
            EXPECT_TRUE(m_dialog->password().isNull());
        }
    }
    // Before any request the password is none at all.
    IPasswordInputDialog fresh(std::make_unique<FakeView>(), std::make_unique<FakeKeychain>());
    EXPECT_TRUE(fresh.password().isNull());
}

// The typed text and the confirmed password live for different times. The fields are emptied when
// the request ends, while password() keeps the result for the caller until forgetPassword() or the
// next request.
TEST_F(PasswordDialog, PasswordIsHeldOnlyUntilUsedAndFieldsEmptyOnClose)
{
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        d.typeText(Control::FullPassword, QStringLiteral("kept"));
        d.typeText(Control::FullVerify, QStringLiteral("kept"));
        d.clickOk();
    };
    EXPECT_TRUE(set());
    for (Control f : kPasswordFields)
        EXPECT_TRUE(m_dialog->controlState(f).text.isEmpty());
    EXPECT_EQ(m_dialog->password(), QStringLiteral("kept"));
    m_dialog->forgetPassword();
    EXPECT_EQ(m_dialog->password(), QStringLiteral(""));

    // A new request starts without the last one's password, even when it fails at once.
    m_view->script = [](IPasswordInputDialog& d, FakeView&) { d.typeText(Control::SmallPassword, QStringLiteral("x")); d.clickOk(); };
    EXPECT_TRUE(enter(std::nullopt));
    EXPECT_EQ(m_dialog->password(), QStringLiteral("x"));
    EXPECT_FALSE(m_dialog->executeDICreation()); // no title
    EXPECT_EQ(m_dialog->password(), QStringLiteral(""));
}

// Protection switched off wins over everything typed: the answer is yes, the password is empty,
// and nothing is stored although remembering is on.
TEST_F(PasswordDialog, CreationWindowWithProtectionOffGivesNoPassword)
{
    m_dialog->setPasswordInKeychain(true);
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        EXPECT_TRUE(d.controlState(Control::DIProtect).checked);
        d.typeText(Control::DIPassword, QStringLiteral("typed first"));
        d.setSwitch(Control::DIProtect, false);
        EXPECT_FALSE(d.controlState(Control::DIPassword).enabled);
        EXPECT_FALSE(d.controlState(Control::DIVerify).enabled);
        EXPECT_FALSE(d.controlState(Control::DIRemember).enabled);
        // OK is allowed although the verify field was never filled in, since the password fields
        // don't count while protection is off.
        EXPECT_TRUE(d.needActivateOkButton());
        d.click(Control::DIOk);
    };
    EXPECT_TRUE(create());
    EXPECT_EQ(m_view->shown, QList<Window>{Window::DICreation});
    EXPECT_EQ(m_dialog->password(), QStringLiteral(""));
    // The password must be empty and not null, so that a caller can tell "no protection wanted"
    // from a dialog that has had no request.
    EXPECT_FALSE(m_dialog->password().isNull());
    EXPECT_EQ(m_keychain->adds + m_keychain->modifies, 0);
    EXPECT_EQ(m_dialog->dialogType(), IPasswordInputDialog::kTypeDICreation);
}

TEST_F(PasswordDialog, CreationWindowRemembersOnlyItsOwnPassword)
{
    m_dialog->setPasswordInKeychain(true);
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        // Something left in another window's field must never be taken.
        d.typeText(Control::SmallPassword, QStringLiteral("left elsewhere"));
        d.typeText(Control::DIPassword, QStringLiteral("image pass"));
        d.typeText(Control::DIVerify, QStringLiteral("image pass"));
        // The two texts are equal, so leaving the verify field must not bring up the mismatch
        // icon.
        d.leaveField(Control::DIVerify);
        EXPECT_FALSE(d.controlState(Control::DIMismatchIcon).visible);
        d.click(Control::DIOk);
    };
    EXPECT_TRUE(create());
    EXPECT_EQ(m_dialog->password(), QStringLiteral("image pass"));
    ASSERT_TRUE(m_keychain->items.contains(QString::fromUtf8(kUuid)));
    EXPECT_EQ(m_keychain->items.value(QString::fromUtf8(kUuid)).password, QStringLiteral("image pass"));
    for (Control f : kPasswordFields)
        EXPECT_TRUE(m_dialog->controlState(f).text.isEmpty());
    EXPECT_TRUE(m_dialog->title().isEmpty());

    // The remember switch of this window decides too.
    m_keychain->items.clear();
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        d.setSwitch(Control::DIRemember, false);
        d.typeText(Control::DIPassword, QStringLiteral("p"));
        d.typeText(Control::DIVerify, QStringLiteral("p"));
        d.click(Control::DIOk);
    };
    EXPECT_TRUE(create());
    EXPECT_TRUE(m_keychain->items.isEmpty());
    // As in the small window, what the user chose here becomes the dialog's setting.
    EXPECT_FALSE(m_dialog->isPasswordInKeychainChecked());
}

// Refusals are shown in the window itself, not in a sheet as the full window does. Different texts
// give a warning and the icon. An empty verify field gives the blank warning alone, although "pw"
// and an empty text differ too, so the blank check has to come before the comparison.
TEST_F(PasswordDialog, CreationWindowChecksItsFields)
{
    const struct {
        const char* what;
        const char* password;
        const char* verify;
        bool accepted;
        const char* warning;
        bool icon;
    } cases[] = {
        {"equal", "pw", "pw", true, nullptr, false},
        {"different", "pw", "px", false, IPasswordInputDialog::kPasswordsDoNotMatch, true},
        {"verify empty", "pw", "", false, IPasswordInputDialog::kPasswordBlank, false},
        {"password empty", "", "", false, IPasswordInputDialog::kPasswordBlank, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool stillOpen = false;
        m_view->script = [&](IPasswordInputDialog& d, FakeView& v) {
            d.typeText(Control::DIPassword, QString::fromUtf8(c.password));
            d.typeText(Control::DIVerify, QString::fromUtf8(c.verify));
            // Asked before the click, this has to foretell what clickOk() then does in each row.
            EXPECT_EQ(d.needActivateOkButton(), c.accepted);
            d.clickOk();
            stillOpen = !v.stoppedCode.has_value();
            if (stillOpen) {
                EXPECT_TRUE(d.controlState(Control::DIWarning).visible);
                EXPECT_EQ(d.controlState(Control::DIWarning).text, QString::fromUtf8(c.warning));
                EXPECT_EQ(d.controlState(Control::DIMismatchIcon).visible, c.icon);
                // Switching protection hides both.
                d.setSwitch(Control::DIProtect, false);
                EXPECT_FALSE(d.controlState(Control::DIWarning).visible);
                EXPECT_FALSE(d.controlState(Control::DIMismatchIcon).visible);
                d.clickCancel();
            }
        };
        EXPECT_EQ(create(), c.accepted);
        EXPECT_EQ(stillOpen, !c.accepted);
    }
}

TEST_F(PasswordDialog, CreationWindowVerifyFieldAndMismatchIcon)
{
    // Leaving the verify field is what compares the two texts for the icon, without OK being
    // pressed: "abc" against "abd" shows it, "abcd" against "abcd" doesn't.
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        d.typeText(Control::DIPassword, QStringLiteral("abc"));
        d.typeText(Control::DIVerify, QStringLiteral("abd"));
        d.leaveField(Control::DIVerify);
        EXPECT_TRUE(d.controlState(Control::DIMismatchIcon).visible);
        // A change of the password empties the verify field and hides the icon.
        d.typeText(Control::DIPassword, QStringLiteral("abcd"));
        // This sets the order for all scripts of this window: password first, verify second. The
        // other way round the verify text would be lost and OK refused.
        EXPECT_EQ(d.controlState(Control::DIVerify).text, QStringLiteral(""));
        EXPECT_FALSE(d.controlState(Control::DIMismatchIcon).visible);
        d.typeText(Control::DIVerify, QStringLiteral("abcd"));
        d.leaveField(Control::DIVerify);
        EXPECT_FALSE(d.controlState(Control::DIMismatchIcon).visible);
        // Switching protection back on enables the fields again.
        d.setSwitch(Control::DIProtect, false);
        // Switching off and on again keeps both texts, as the OK that follows is accepted with
        // "abcd" and nothing is typed in between.
        d.setSwitch(Control::DIProtect, true);
        EXPECT_TRUE(d.controlState(Control::DIPassword).enabled);
        EXPECT_TRUE(d.controlState(Control::DIVerify).enabled);
        EXPECT_TRUE(d.controlState(Control::DIRemember).enabled);
        d.clickOk();
    };
    EXPECT_TRUE(create());
    EXPECT_EQ(m_dialog->password(), QStringLiteral("abcd"));
}

TEST_F(PasswordDialog, CreationWindowIsPreparedAfresh)
{
    // Unlike the title and UUID, the note and the minimum size outlast a request: they are set
    // once and the second run below still finds them.
    m_dialog->setDICreationSourceSizeNote(QStringLiteral("The source holds 12.3 GB."));
    m_dialog->setMinSizeInGB(13);
    m_dialog->setPasswordInKeychain(false);
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        // The first run leaves as much behind as it can: unequal texts, a refused OK and
        // protection switched off. The second run must find none of it.
        d.typeText(Control::DIPassword, QStringLiteral("a"));
        d.typeText(Control::DIVerify, QStringLiteral("b"));
        d.clickOk();
        d.setSwitch(Control::DIProtect, false);
        d.clickCancel();
    };
    EXPECT_FALSE(create());
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        EXPECT_EQ(d.focusedControl(Window::DICreation), Control::DISizeLimit);
        EXPECT_TRUE(d.controlState(Control::DIProtect).checked);
        EXPECT_TRUE(d.controlState(Control::DIPassword).enabled);
        EXPECT_TRUE(d.controlState(Control::DIVerify).enabled);
        EXPECT_TRUE(d.controlState(Control::DIRemember).enabled);
        // This one isn't a fixed default like the protection switch, but follows
        // setPasswordInKeychain(false) above.
        EXPECT_FALSE(d.controlState(Control::DIRemember).checked);
        EXPECT_EQ(d.controlState(Control::DIPassword).text, QStringLiteral(""));
        EXPECT_EQ(d.controlState(Control::DIVerify).text, QStringLiteral(""));
        EXPECT_FALSE(d.controlState(Control::DIWarning).visible);
        EXPECT_FALSE(d.controlState(Control::DIMismatchIcon).visible);
        // The size field opens with the minimum, written with two decimals.
        EXPECT_EQ(d.controlState(Control::DISizeLimit).text, QStringLiteral("13.00"));
        EXPECT_EQ(d.controlState(Control::DISourceNote).text, QStringLiteral("The source holds 12.3 GB."));
        EXPECT_EQ(d.sizeFormatter()->minValue(), 13.0);
        EXPECT_EQ(d.windowTitle(Window::DICreation), QString::fromUtf8(kTitle));
        // The titles of all windows are set for each request, not just that of the window about to
        // open.
        EXPECT_EQ(d.windowTitle(Window::Small), QString::fromUtf8(kTitle));
        EXPECT_EQ(d.windowTitle(Window::Full), QString::fromUtf8(kTitle));
        d.clickCancel();
    };
    EXPECT_FALSE(create());

    // No note counts as an empty one.
    m_dialog->setDICreationSourceSizeNote(QString());
    EXPECT_EQ(m_dialog->sourceSizeNote(), QStringLiteral(""));
    EXPECT_FALSE(m_dialog->sourceSizeNote().isNull());
}

// Follows a size through its stages: the formatter accepts or refuses the typed text, leaving the
// field rewrites it with two decimals, and OK turns it into whole units. The fraction is cut off,
// not rounded: "7.5" becomes "7.50" and then 7, and "12,5" in the German row becomes "12,50" and
// then 12.
TEST_F(PasswordDialog, SizeFieldGoesThroughTheFormatter)
{
    const struct {
        const char* what;
        QLocale locale;
        double minimum;
        const char* shown;           // the field when the window opens
        // Differs from the minimum only when that is negative: -3 is shown as "-3.00", but the
        // formatter works with 0.
        double formatterMinimum;
        const char* typed;
        // False for a text that can't become valid by typing on: 0.5 stays below a minimum of 5
        // whatever digit follows, and 10000001 is past the largest size of 10000000. A refused
        // text leaves the field as it was, so "5.00" remains.
        bool typingAccepted;
        const char* afterLeaving;    // the field after the user leaves it
        // OK applies the minimum once more. The emptied field reads "0.00" after it is left, yet
        // the limit is 5.
        qint64 sizeLimit;
    } cases[] = {
        {"whole number", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "120", true, "120.00", 120},
        {"decimals", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "7.5", true, "7.50", 7},
        {"below the minimum for good", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "0.5", false,
         "5.00", 5},
        {"too large", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "10000001", false, "5.00", 5},
        {"largest", QLocale(QLocale::English, QLocale::UnitedStates), 0, "0.00", 0, "10000000", true, "10000000.00",
         10000000},
        {"not a number", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "12abc", false, "5.00", 5},
        {"empty", QLocale(QLocale::English, QLocale::UnitedStates), 5, "5.00", 5, "", true, "0.00", 5},
        {"comma locale", QLocale(QLocale::German, QLocale::Germany), 5, "5,00", 5, "12,5", true, "12,50", 12},
        {"negative minimum shown as given", QLocale(QLocale::English, QLocale::UnitedStates), -3, "-3.00", 0, "2",
         true, "2.00", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the request opens, because the starting text is already written in this
        // locale, as "5,00" in the German row.
        m_dialog->sizeFormatter()->setLocale(c.locale);
        m_dialog->setMinSizeInGB(c.minimum);
        m_formatterBeeps = 0;
        m_view->script = [&](IPasswordInputDialog& d, FakeView&) {
            EXPECT_EQ(d.controlState(Control::DISizeLimit).text, QString::fromUtf8(c.shown));
            EXPECT_EQ(d.sizeFormatter()->minValue(), c.formatterMinimum);
            EXPECT_EQ(d.typeText(Control::DISizeLimit, QString::fromUtf8(c.typed)), c.typingAccepted);
            // A refusal gives exactly one beep, and accepted text gives none.
            EXPECT_EQ(m_formatterBeeps, c.typingAccepted ? 0 : 1);
            d.leaveField(Control::DISizeLimit);
            EXPECT_FALSE(d.sizeFormatter()->hasLastInput());
            EXPECT_EQ(d.controlState(Control::DISizeLimit).text, QString::fromUtf8(c.afterLeaving));
            // With protection off OK needs no password, so the outcome hangs on the size alone.
            d.setSwitch(Control::DIProtect, false);
            d.clickOk();
        };
        EXPECT_TRUE(create());
        EXPECT_EQ(m_dialog->sizeLimit(), c.sizeLimit);
    }
}

TEST_F(PasswordDialog, SizeBelowTheMinimumIsRaisedOnOk)
{
    m_dialog->setMinSizeInGB(50);
    m_view->script = [](IPasswordInputDialog& d, FakeView&) {
        // "1" may still grow to "120": kept while typing.
        EXPECT_TRUE(d.typeText(Control::DISizeLimit, QStringLiteral("1")));
        d.setSwitch(Control::DIProtect, false);
        // OK is clicked without leaving the size field first, so the raise from 1 to 50 has to
        // happen in the handling of OK. The small value doesn't make the request fail.
        d.clickOk();
    };
    EXPECT_TRUE(create());
    EXPECT_EQ(m_dialog->sizeLimit(), 50);
}

// Without the application's windows installed there is no dialog to ask: callers get none, and the
// console says why.
TEST(PasswordInputDialogShared, NoDialogWhileNoViewIsInstalled)
{
    // Has to exist before the call below, which writes the message.
    MessageCapture capture;
    // Callers have to check this pointer before using it. The test depends on nothing else in the
    // same process having installed a view earlier.
    EXPECT_EQ(IPasswordInputDialog::sharedPasswordInputDialog(), nullptr);
    EXPECT_EQ(capture.lines, QStringList{QString::fromUtf8(IPasswordInputDialog::kLoadFailedLog)});
}
