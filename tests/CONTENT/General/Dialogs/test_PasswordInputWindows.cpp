/*
 * Plays a user at the password windows: each test queues its clicks and keys on the event loop,
 * then calls a blocking execute method of the dialog, whose loop runs them while the window is up.
 * What the execute call returns, and what the dialog and keychain hold afterwards, is checked once
 * it is back. In the fixture the dialog owns both the windows and the keychain, and the tests keep
 * plain pointers to them. The last two tests do without the fixture: one gets the shared dialog
 * through a view factory, the other pairs a scripted view with a real keychain.
 */
#include "PasswordInputWindows.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "KeychainTestSupport.h"
#include "../PasswordDialogTestSupport.h"
#include "RZKeychain.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pwdtest;

namespace {

// The dialog with its real windows (drawn offscreen) and a keychain of the test's own.
class PasswordWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plain pointer is taken before ownership moves to the dialog, as the unique_ptr is
        // null after that. It stays good for as long as m_dialog lives.
        auto keychain = std::make_unique<FakeKeychain>();
        m_keychain = keychain.get();
        // The dialog starts without a view because the windows need a dialog pointer to be built;
        // setView() then closes the circle. No execute call may come before that.
        m_dialog = std::make_unique<IPasswordInputDialog>(nullptr, std::move(keychain));
        auto windows = std::make_unique<PasswordInputWindows>(m_dialog.get());
        m_windows = windows.get();
        m_dialog->setView(std::move(windows));
        // A fixed locale makes size texts such as "20.00" the same on every machine, and the empty
        // beep keeps refused keys silent.
        m_dialog->sizeFormatter()->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_dialog->sizeFormatter()->setBeep([] {});
        m_dialog->setTitle(QStringLiteral("Work"));
        m_dialog->setUUID(QStringLiteral("UUID-W"));
    }

    // Runs the user's actions once the window is up; a window the actions leave open is closed after
    // a while, so a failing test cannot hang.
    void whenShown(std::function<void()> actions)
    {
        // A zero timer fires only when an event loop runs, so this must be called before the
        // execute call, not after. The actions may capture a test's locals by reference because
        // the execute call blocks in the same scope until they have run.
        QTimer::singleShot(0, m_dialog.get(), std::move(actions));
        // The guard is not cancelled when a window closes normally. It goes with the dialog, its
        // context object, so a test with two requests has 20 seconds from its first whenShown()
        // for both.
        QTimer::singleShot(20000, m_dialog.get(), [this] {
            ADD_FAILURE() << "window left open";
            m_dialog->clickClose();
        });
    }
    template <typename T>
    T* find(Window window, const char* name)
    {
        // Looks up by object name and type through all levels of children, so renaming a widget in
        // the windows makes the tests fail here, with the name in the message.
        T* child = m_windows->window(window)->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    FakeKeychain* m_keychain = nullptr;
    std::unique_ptr<IPasswordInputDialog> m_dialog;
    PasswordInputWindows* m_windows = nullptr;
};

} // namespace

// One execute call covers two tries. "wrong" does not match the MD5 and leaves the window open, so
// the call is still blocked; "secret" matches and lets it return true.
TEST_F(PasswordWindows, EnterWindowShowsTheDialogsTextsAndTakesTheTypedPassword)
{
    // A copy of the field's text, taken before the last click, as the field is emptied when the
    // window closes and could not be checked afterwards.
    QString typedBeforeClose;
    whenShown([&] {
        QDialog* w = m_windows->window(Window::Small);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->objectName(), QStringLiteral("wSmallDlg"));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Restore Password"));
        EXPECT_EQ(find<QLabel>(Window::Small, "prompt")->text(), QStringLiteral("Enter the password to restore backup"));
        EXPECT_EQ(find<QCheckBox>(Window::Small, "remember")->text(), QStringLiteral("Remember password in my keychain"));
        EXPECT_FALSE(find<QLabel>(Window::Small, "warning")->isVisible());

        auto* field = find<QLineEdit>(Window::Small, "password");
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, QStringLiteral("wrong"));
        find<QPushButton>(Window::Small, "ok")->click();
        auto* warning = find<QLabel>(Window::Small, "warning");
        EXPECT_TRUE(warning->isVisible());
        // One field, and what was typed is not the password.
        EXPECT_EQ(warning->text(), QStringLiteral("The password is wrong"));
        // The wrong password is gone from the field, for the next try.
        EXPECT_EQ(field->text(), QStringLiteral(""));
        // Still visible after OK: a refused password must not end the request.
        EXPECT_TRUE(w->isVisible());
        widgettest::grab(w, QStringLiteral("password-small-wrong"));

        field->clear();
        QTest::keyClicks(field, QStringLiteral("secret"));
        // Typing alone takes the warning down, before OK is pressed again.
        EXPECT_FALSE(warning->isVisible());
        typedBeforeClose = field->text();
        find<QPushButton>(Window::Small, "ok")->click();
    });
    // The first argument picks the window: 1 brings up the small one with a single field, 2 the
    // full one with a verify field. The MD5 is what the typed password is checked against.
    EXPECT_TRUE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
        1, IPasswordMD5::createWithPassword(QStringLiteral("secret")), false, false));
    EXPECT_EQ(typedBeforeClose, QStringLiteral("secret"));
    EXPECT_EQ(m_dialog->password(), QStringLiteral("secret"));
    // The field no longer holds it once the window closed.
    EXPECT_EQ(find<QLineEdit>(Window::Small, "password")->text(), QStringLiteral(""));
    EXPECT_FALSE(m_windows->window(Window::Small)->isVisible());
}

// A caller that unlocks something that exists gives its own prompt, for that request only.
TEST_F(PasswordWindows, APromptGivenForARequestShowsForThatRequestOnly)
{
    const QString unlock = QStringLiteral("Enter the password to unlock the existing disk image \"Work_1A2B3C4D.sparsebundle\"");
    QString shown;
    // Cancelling is enough here, as only the prompt matters; the text is copied out because it is
    // compared after the window has closed.
    whenShown([&] {
        shown = find<QLabel>(Window::Small, "prompt")->text();
        widgettest::grab(m_windows->window(Window::Small), QStringLiteral("password-small-unlock"));
        find<QPushButton>(Window::Small, "cancel")->click();
    });
    m_dialog->setPrompt(unlock);
    EXPECT_FALSE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, true));
    EXPECT_EQ(shown, unlock);

    // Prepares a second request on the same dialog without calling setPrompt(). The second run
    // overwrites shown, so the last check sees the default text and would catch a prompt left over
    // from the first request.
    m_dialog->setTitle(QStringLiteral("Work"));
    m_dialog->setUUID(QStringLiteral("UUID-W"));
    whenShown([&] {
        shown = find<QLabel>(Window::Small, "prompt")->text();
        find<QPushButton>(Window::Small, "cancel")->click();
    });
    EXPECT_FALSE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, true));
    EXPECT_EQ(shown, QStringLiteral("Enter the password to secure backup"));
}

// Text is typed first so that the checks mean something: after Escape the call returns false, and
// "typed" must be in neither the dialog's password nor the field.
TEST_F(PasswordWindows, EscapeClosesTheWindowAsCancel)
{
    whenShown([&] {
        auto* field = find<QLineEdit>(Window::Small, "password");
        QTest::keyClicks(field, QStringLiteral("typed"));
        QTest::keyClick(m_windows->window(Window::Small), Qt::Key_Escape);
    });
    EXPECT_FALSE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(1, std::nullopt, true, false));
    EXPECT_EQ(m_dialog->password(), QStringLiteral(""));
    EXPECT_EQ(find<QLineEdit>(Window::Small, "password")->text(), QStringLiteral(""));
}

// The steps are nested zero timers, each queued from the one before, so the event loop gets a turn
// between clicking OK, answering the sheet and typing again. This relies on the sheet opening
// without blocking: if ok->click() waited for the sheet, the next timer would not be started.
TEST_F(PasswordWindows, SetWindowShowsTheSheetOnAMismatch)
{
    whenShown([&] {
        auto* ok = find<QPushButton>(Window::Full, "ok");
        // OK follows the first field only: disabled while it is empty, enabled after "one",
        // although the verify field is still empty.
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClicks(find<QLineEdit>(Window::Full, "password"), QStringLiteral("one"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::keyClicks(find<QLineEdit>(Window::Full, "verify"), QStringLiteral("two"));
        ok->click();
        QTimer::singleShot(0, m_dialog.get(), [&] {
            auto* sheet = m_windows->window(Window::Full)->findChild<QMessageBox*>(QStringLiteral("criticalSheet"));
            // A failed ASSERT leaves only this lambda, not the test. The window would then stay
            // open until the guard in whenShown() closes it.
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->text(),
                      QStringLiteral("Your password does not match the verify password. Please try again."));
            EXPECT_EQ(sheet->icon(), QMessageBox::Critical);
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            EXPECT_EQ(sheet->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
            sheet->button(QMessageBox::Ok)->click();
            // Checks the fields one turn later, when the sheet's closing has been handled. Widgets
            // are looked up again instead of using ok, because the outer lambda has returned by
            // now and its locals are gone.
            QTimer::singleShot(0, m_dialog.get(), [&] {
                EXPECT_EQ(find<QLineEdit>(Window::Full, "password")->text(), QStringLiteral(""));
                EXPECT_EQ(find<QLineEdit>(Window::Full, "verify")->text(), QStringLiteral(""));
                EXPECT_TRUE(m_windows->window(Window::Full)->isVisible());
                QTest::keyClicks(find<QLineEdit>(Window::Full, "password"), QStringLiteral("same"));
                QTest::keyClicks(find<QLineEdit>(Window::Full, "verify"), QStringLiteral("same"));
                find<QPushButton>(Window::Full, "ok")->click();
            });
        });
    });
    // No MD5 is given, so there is no earlier password to match; the two fields only have to agree
    // with each other.
    EXPECT_TRUE(m_dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(2, std::nullopt, true, false));
    EXPECT_EQ(m_dialog->password(), QStringLiteral("same"));
    // Remembered, as the switch was on.
    EXPECT_EQ(m_keychain->items.value(QStringLiteral("UUID-W")).password, QStringLiteral("same"));
}

TEST_F(PasswordWindows, CreationWindowFieldsSwitchesAndSize)
{
    // These are set before the execute call because the window is checked for them as soon as it
    // shows: 20 becomes "20.00" in the size field.
    m_dialog->setMinSizeInGB(20);
    m_dialog->setDICreationSourceSizeNote(QStringLiteral("Sources: 18 GB"));
    m_dialog->setPasswordInKeychain(false);
    whenShown([&] {
        EXPECT_EQ(m_windows->window(Window::DICreation)->windowTitle(), QStringLiteral("Work"));
        auto* size = find<QLineEdit>(Window::DICreation, "sizeLimit");
        EXPECT_EQ(size->text(), QStringLiteral("20.00"));
        // The field's validator is the dialog's own formatter, the same object, so the locale and
        // beep set in SetUp() apply to typing here.
        EXPECT_EQ(size->validator(), m_dialog->sizeFormatter());
        EXPECT_EQ(find<QLabel>(Window::DICreation, "sourceNote")->text(), QStringLiteral("Sources: 18 GB"));
        EXPECT_FALSE(find<QCheckBox>(Window::DICreation, "remember")->isChecked());

        size->clear();
        QTest::keyClicks(size, QStringLiteral("25x")); // the letter is refused
        EXPECT_EQ(size->text(), QStringLiteral("25"));
        // The dialog's own state follows each edit, without waiting for OK.
        EXPECT_EQ(m_dialog->controlState(Control::DISizeLimit).text, QStringLiteral("25"));

        auto* password = find<QLineEdit>(Window::DICreation, "password");
        auto* verify = find<QLineEdit>(Window::DICreation, "verify");
        QTest::keyClicks(password, QStringLiteral("img"));
        QTest::keyClicks(verify, QStringLiteral("imx"));
        // Key clicks do not move the focus, so the field would not send editingFinished by itself.
        // It is sent by hand to bring up the mismatch icon for "img" against "imx".
        emit verify->editingFinished();
        EXPECT_TRUE(find<QLabel>(Window::DICreation, "mismatchIcon")->isVisible());
        find<QPushButton>(Window::DICreation, "ok")->click();
        EXPECT_TRUE(find<QLabel>(Window::DICreation, "warning")->isVisible());
        EXPECT_EQ(find<QLabel>(Window::DICreation, "warning")->text(), QStringLiteral("Passwords do not match"));

        // Switching protection off disables both password fields and drops the mismatch, so the
        // next OK goes through although the fields still differ.
        find<QCheckBox>(Window::DICreation, "protect")->click();
        EXPECT_FALSE(password->isEnabled());
        EXPECT_FALSE(verify->isEnabled());
        EXPECT_FALSE(find<QLabel>(Window::DICreation, "mismatchIcon")->isVisible());
        find<QPushButton>(Window::DICreation, "ok")->click();
    });
    EXPECT_TRUE(m_dialog->executeDICreation());
    EXPECT_EQ(m_dialog->sizeLimit(), 25);
    // "img" was typed, but without protection no password is handed out. The size, 25, is kept and
    // is above the minimum of 20.
    EXPECT_EQ(m_dialog->password(), QStringLiteral(""));
    EXPECT_EQ(find<QLineEdit>(Window::DICreation, "password")->text(), QStringLiteral(""));
    EXPECT_EQ(find<QLineEdit>(Window::DICreation, "verify")->text(), QStringLiteral(""));
    EXPECT_TRUE(m_keychain->items.isEmpty());
}

// A caller that decides the size itself hides the size row (label, field and unit) and says the size
// in the note: no "Size limit: 0.00 GB" that nothing would use.
TEST_F(PasswordWindows, CreationWindowWithoutTheSizeRowSaysTheSizeInItsNote)
{
    m_dialog->setSizeLimitAsked(false);
    m_dialog->setDICreationSourceSizeNote(QStringLiteral("Size limit: as the destination allows"));
    whenShown([&] {
        QDialog* window = m_windows->window(Window::DICreation);
        EXPECT_FALSE(find<QLineEdit>(Window::DICreation, "sizeLimit")->isVisible());
        // Goes by text, as the row's label and unit are not looked up by name. The comparison is
        // for the whole text, so the note, which also begins with "Size limit:", does not trip it.
        for (QLabel* label : window->findChildren<QLabel*>())
            EXPECT_FALSE(label->isVisible() && (label->text() == QStringLiteral("Size limit:") || label->text() == QStringLiteral("GB")))
                << label->text().toStdString();
        EXPECT_EQ(find<QLabel>(Window::DICreation, "sourceNote")->text(), QStringLiteral("Size limit: as the destination allows"));
        window->adjustSize();
        widgettest::grab(window, QStringLiteral("disk-image-password-without-size"));
        find<QPushButton>(Window::DICreation, "cancel")->click();
    });
    EXPECT_FALSE(m_dialog->executeDICreation());
    // Asked again by a caller that wants the size: the row is back.
    m_dialog->setSizeLimitAsked(true);
    // The same dialog is used for both requests, so what the first one hid has to be shown again
    // by the second.
    whenShown([&] {
        EXPECT_TRUE(find<QLineEdit>(Window::DICreation, "sizeLimit")->isVisible());
        find<QPushButton>(Window::DICreation, "cancel")->click();
    });
    EXPECT_FALSE(m_dialog->executeDICreation());
}

// With the windows installed as the application installs them, there is one dialog, shown by them.
TEST(PasswordInputDialogShared, OneDialogForTheApplication)
{
    PasswordInputWindows* made = nullptr;
    // Has to be installed before the shared dialog is first asked for, since the view is made
    // along with it; otherwise made stays null and the ASSERT below stops the test.
    IPasswordInputDialog::setViewFactory([&made](IPasswordInputDialog* dialog) {
        auto windows = std::make_unique<PasswordInputWindows>(dialog);
        made = windows.get();
        return windows;
    });
    IPasswordInputDialog* shared = IPasswordInputDialog::sharedPasswordInputDialog();
    // The factory holds a reference to the local made, so it must not stay installed after this
    // test.
    IPasswordInputDialog::setViewFactory(nullptr);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(made, nullptr);
    // The factory is gone by now, so getting the same pointer shows that the dialog was kept and
    // not made anew.
    EXPECT_EQ(IPasswordInputDialog::sharedPasswordInputDialog(), shared);
    EXPECT_TRUE(shared->isPasswordInKeychainChecked());
    EXPECT_EQ(shared->minSizeInGB(), 0.0);
    EXPECT_EQ(shared->sourceSizeNote(), QStringLiteral(""));
    EXPECT_EQ(made->window(Window::Small)->objectName(), QStringLiteral("wSmallDlg"));
}

TEST(PasswordInputDialogKeychain, RemembersInTheUsersKeychainAndTakesItBack)
{
    // No keychain is passed to this dialog, so it works on the real one. That is why the test can
    // be skipped, and why it uses an account name of its own.
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = testsupport::uniqueAccount();
    // Made before anything is stored, so its destructor runs even when an ASSERT leaves the test
    // early.
    testsupport::AccountCleaner cleaner(account);
    auto viewOwned = std::make_unique<FakeView>();
    FakeView* view = viewOwned.get();
    IPasswordInputDialog dialog(std::move(viewOwned));
    view->dialog = &dialog;
    dialog.setPasswordInKeychain(true);

    // Plays the user at the full window. The password has non-ASCII letters to show that it comes
    // back from the keychain unchanged.
    view->script = [](IPasswordInputDialog& d, FakeView&) {
        d.typeText(Control::FullPassword, QStringLiteral(u"schlüssel ✓"));
        d.typeText(Control::FullVerify, QStringLiteral(u"schlüssel ✓"));
        d.clickOk();
    };
    dialog.setTitle(QStringLiteral("Kitchen"));
    dialog.setUUID(account);
    ASSERT_TRUE(dialog.executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(2, std::nullopt, true, false));

    QList<platform::Keychain::Item> items;
    ASSERT_EQ(platform::Keychain::find(account, QString(), &items), platform::Keychain::Status::Ok);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].label, QStringLiteral("QV: Kitchen"));
    EXPECT_EQ(items[0].kind, QStringLiteral("Password for backup project"));

    // Next time the keychain answers and no window shows.
    view->shown.clear();
    // With no script nobody can type an answer, so a true result has to come from the stored
    // password, which matches the MD5 given.
    view->script = nullptr;
    dialog.setTitle(QStringLiteral("Kitchen"));
    dialog.setUUID(account);
    EXPECT_TRUE(dialog.executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
        1, IPasswordMD5::createWithPassword(QStringLiteral(u"schlüssel ✓")), false, false));
    EXPECT_TRUE(view->shown.isEmpty());
    EXPECT_EQ(dialog.password(), QStringLiteral(u"schlüssel ✓"));
}
