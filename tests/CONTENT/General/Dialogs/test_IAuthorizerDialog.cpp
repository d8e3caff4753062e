/*
 * Runs the administrator password dialog for real and checks what it shows, what it returns and
 * where it opens. Both entry points used here block in a modal loop until the dialog ends, so each
 * test first queues a zero-delay timer; its callback runs inside that loop, inspects the open
 * dialog and closes it. The answer, or the geometry saved by the callback, is then checked after
 * the blocking call returns.
 */
#include "IAuthorizerDialog.h"
#include "QVDialogAdminPrompter.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "../AdminTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using admintest::passwordRequest;

// The widget only shows the core: name read-only, password hidden, the box as asked, and OK or
// Cancel end it.
TEST(IAuthorizerDialog, ShowsTheCoreAndForwardsToIt)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        IAuthorizerDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(dialog.userNameField()->isReadOnly());
            EXPECT_EQ(dialog.userNameField()->text(), "bob");
            EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
            // isHidden() reports an explicit hide of the box itself, so the result does not depend
            // on whether the dialog is on screen.
            EXPECT_FALSE(dialog.saveToKeychainBox()->isHidden());
            EXPECT_EQ(dialog.promptField()->text(), "Enter your admin password");
            EXPECT_TRUE(dialog.okButton()->isDefault());
            dialog.passwordField()->setText("secret");
            dialog.saveToKeychainBox()->setChecked(true);
            (ok ? dialog.okButton() : dialog.cancelButton())->click();
        });
        const auto answer = dialog.runWithRequest(passwordRequest("bob", true, false));
        EXPECT_EQ(answer.accepted, ok);
        // Cancel has to drop the typed password and the ticked box, although the callback filled
        // in both before clicking.
        EXPECT_EQ(answer.password, ok ? "secret" : "");
        EXPECT_EQ(answer.saveToKeychain, ok);
        EXPECT_TRUE(dialog.passwordField()->text().isEmpty()) << "the field does not keep the password";
    }

    // Escape cancels.
    IAuthorizerDialog dialog;
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_FALSE(dialog.runWithRequest(passwordRequest("bob", false, false)).accepted);
    EXPECT_TRUE(dialog.saveToKeychainBox()->isHidden());
}

// Asked for while a window of the program is in front (as main installs the prompter): the window
// opens over the middle of that window, whole on its screen, wherever that window stands.
TEST(IAuthorizerDialog, OpensOverTheMiddleOfTheWindowInFront)
{
    // The two window centres lie 140 and 130 pixels apart, so a dialog that opened at one fixed
    // place could not pass both rounds.
    for (const QPoint& at : {QPoint(20, 20), QPoint(160, 150)}) {
        SCOPED_TRACE(at.x());
        QWidget window;
        window.setWindowTitle(QStringLiteral("Main"));
        window.setGeometry(QRect(at, QSize(600, 400)));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QRect shown;
        QRect area;
        QTimer::singleShot(0, &window, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(qobject_cast<IAuthorizerDialog*>(dialog));
            shown = dialog->geometry();
            area = dialog->screen()->availableGeometry();
            widgettest::screenShot(QStringLiteral("authorization-over-window-%1.png").arg(at.x()), dialog);
            qobject_cast<IAuthorizerDialog*>(dialog)->reject();
        });
        QVDialogAdminPrompter prompter;
        EXPECT_FALSE(prompter.askForPassword(passwordRequest("bob", true, false)).accepted);
        // A default QRect is invalid, so this stops the test if the callback never recorded the
        // dialog.
        ASSERT_TRUE(shown.isValid());
        EXPECT_TRUE(window.frameGeometry().contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " in "
            << area.width() << "x" << area.height();
        // Horizontal and vertical offsets are added: (3, 1) passes, (3, 2) does not.
        EXPECT_LE((shown.center() - window.frameGeometry().center()).manhattanLength(), 4);
        EXPECT_TRUE(area.contains(shown));
    }
}
