#include "IAuthorizerDialog.h"

#include "../AdminTestSupport.h"

#include <QCheckBox>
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
            EXPECT_FALSE(dialog.saveToKeychainBox()->isHidden());
            EXPECT_EQ(dialog.promptField()->text(), "Enter your admin password");
            EXPECT_TRUE(dialog.okButton()->isDefault());
            dialog.passwordField()->setText("secret");
            dialog.saveToKeychainBox()->setChecked(true);
            (ok ? dialog.okButton() : dialog.cancelButton())->click();
        });
        const auto answer = dialog.runWithRequest(passwordRequest("bob", true, false));
        EXPECT_EQ(answer.accepted, ok);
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
