/*
 * Follows the dialog core without a widget, from a request to the answer it leaves behind. A table
 * varies the keychain box and the ending button, and each case uses a new core, so no text or tick
 * carries over. The answer is taken after the stop code is read and before killDialog.
 */
#include "IAuthorizerDialogCore.h"

#include "AdminTestSupport.h"

#include <gtest/gtest.h>

using admintest::passwordRequest;

TEST(IAuthorizerDialogCore, EndsWithTheAnswerAndEmptiesItsFields)
{
    // The third case sets the tick in the request and again by the setter while the box is hidden,
    // yet expects saveToKeychain false. The fourth types a password and cancels, so the expected
    // texts are empty.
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
        core.setupDialog(passwordRequest("alice", c.box, c.boxValue));
        EXPECT_FALSE(core.isFinished());
        EXPECT_EQ(core.userName(), "alice");
        EXPECT_FALSE(core.isUserNameEditable());
        EXPECT_TRUE(core.password().isEmpty());
        EXPECT_EQ(core.isSaveToKeychainVisible(), c.box);
        EXPECT_EQ(core.saveToKeychain(), c.box && c.boxValue);
        EXPECT_EQ(core.initialFocus(), IAuthorizerDialogCore::Focus::Password);
        core.setPassword("pw");
        if (c.tick)
            core.setSaveToKeychain(true);
        if (c.ok)
            core.adOkButtonClick();
        else
            core.adCancelButtonClick();
        // The stop code tells which button ended the dialog, and it is read before takeAnswer.
        EXPECT_EQ(core.stopModalWithCode(),
                  c.ok ? IAuthorizerDialogCore::kStopCodeOk : IAuthorizerDialogCore::kStopCodeCancel);
        const auto answer = core.takeAnswer();
        EXPECT_EQ(answer.accepted, c.expected.accepted);
        EXPECT_EQ(answer.userName, c.expected.userName);
        EXPECT_EQ(answer.password, c.expected.password);
        EXPECT_EQ(answer.saveToKeychain, c.expected.saveToKeychain);
        EXPECT_TRUE(core.password().isEmpty());
        EXPECT_TRUE(core.userName().isEmpty());
        core.killDialog();
        EXPECT_FALSE(core.isSaveToKeychainVisible());
    }

    // Without a user name the focus starts in the name field instead of the password field.
    IAuthorizerDialogCore noName;
    noName.setupDialog(passwordRequest(QString(), false, false));
    EXPECT_EQ(noName.initialFocus(), IAuthorizerDialogCore::Focus::UserName);
}
