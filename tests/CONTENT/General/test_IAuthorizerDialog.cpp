/*
 * Checks the password dialog at two levels: the core driven by direct calls, and the widget run
 * through its event loop. The core test takes one request through set-up, typing, a button click,
 * the stop code, the answer and teardown, in that order. The widget test queues its input before
 * runWithRequest, because that call returns only when the dialog has ended.
 */
#include "IAuthorizerDialog.h"
#include "IAuthorizerDialogCore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The box's visibility and its starting tick are separate arguments, so a request can carry a set
// tick for a hidden box.
QVAdminPrompter::PasswordRequest request(const QString& name, bool box, bool boxValue)
{
    QVAdminPrompter::PasswordRequest r;
    r.prompt = QStringLiteral("Enter your admin password");
    r.userName = name;
    r.showSaveToKeychain = box;
    r.saveToKeychainValue = boxValue;
    return r;
}

} // namespace

TEST(IAuthorizerDialogCore, EndsWithTheAnswerAndEmptiesItsFields)
{
    const struct {
        const char* name;
        bool box, boxValue, tick;
        bool ok;
        QVAdminPrompter::PasswordAnswer expected;
    } cases[] = {
        {"OK", false, false, false, true, {true, "alice", "pw", false}},
        {"OK with the box ticked", true, false, true, true, {true, "alice", "pw", true}},
        {"a hidden box saves nothing", false, true, true, true, {true, "alice", "pw", false}},
        {"Cancel gives nothing", true, true, true, false, {false, {}, {}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IAuthorizerDialogCore core;
        core.setupDialog(request("alice", c.box, c.boxValue));
        EXPECT_FALSE(core.isFinished());
        EXPECT_EQ(core.userName(), "alice");
        EXPECT_FALSE(core.isUserNameEditable());
        EXPECT_TRUE(core.password().isEmpty());
        EXPECT_EQ(core.isSaveToKeychainVisible(), c.box);
        // A preset tick counts only when the box is shown: the third case has box false and
        // boxValue true, so false is expected.
        EXPECT_EQ(core.saveToKeychain(), c.box && c.boxValue);
        EXPECT_EQ(core.initialFocus(), IAuthorizerDialogCore::Focus::Password);
        core.setPassword("pw");
        // The third case also ticks the hidden box through the setter, and its answer must still
        // say false.
        if (c.tick)
            core.setSaveToKeychain(true);
        if (c.ok)
            core.adOkButtonClick();
        else
            core.adCancelButtonClick();
        EXPECT_EQ(core.stopModalWithCode(),
                  c.ok ? IAuthorizerDialogCore::kStopCodeOk : IAuthorizerDialogCore::kStopCodeCancel);
        const auto answer = core.takeAnswer();
        EXPECT_EQ(answer.accepted, c.expected.accepted);
        EXPECT_EQ(answer.userName, c.expected.userName);
        EXPECT_EQ(answer.password, c.expected.password);
        EXPECT_EQ(answer.saveToKeychain, c.expected.saveToKeychain);
        // Taking the answer empties both fields, so the values are compared in the returned answer
        // and not in the core.
        EXPECT_TRUE(core.password().isEmpty());
        EXPECT_TRUE(core.userName().isEmpty());
        core.killDialog();
        EXPECT_FALSE(core.isSaveToKeychainVisible());
    }

    IAuthorizerDialogCore noName;
    noName.setupDialog(request(QString(), false, false));
    EXPECT_EQ(noName.initialFocus(), IAuthorizerDialogCore::Focus::UserName);
}

// The widget only shows the core: name read-only, password hidden, the box as asked, and OK or
// Cancel end it.
TEST(IAuthorizerDialog, ShowsTheCoreAndForwardsToIt)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        IAuthorizerDialog dialog;
        // The zero timer fires once runWithRequest spins the event loop, so the fields are filled
        // while the dialog runs. The captured locals outlive that call.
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
        const auto answer = dialog.runWithRequest(request("bob", true, false));
        EXPECT_EQ(answer.accepted, ok);
        // Cancel must hand back an empty password although "secret" was typed.
        EXPECT_EQ(answer.password, ok ? "secret" : "");
        EXPECT_EQ(answer.saveToKeychain, ok);
        EXPECT_TRUE(dialog.passwordField()->text().isEmpty()) << "the field does not keep the password";
    }

    // Escape cancels.
    IAuthorizerDialog dialog;
    // QDialog turns the Escape key into reject(), so calling it directly stands for the key press.
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_FALSE(dialog.runWithRequest(request("bob", false, false)).accepted);
    EXPECT_TRUE(dialog.saveToKeychainBox()->isHidden());
}
