/*
 * Tests where the administrator data is kept: the on/off choice in the main preferences, and the
 * name and password in the Secret Service. The second test first runs the store alone through
 * write, overwrite, read and delete, then places it behind an IAuthorizer with a fake sudo and a
 * fake prompter. There the pair is written, used for one unattended authorisation, and cleared
 * again.
 */
#include "QVAdminInfoStore.h"

#include "AdminTestSupport.h"
#include "ICommon.h"
#include "IAuthorizer.h"
#include "IPathUtil.h"
#include "RZKeychain.h"
#include "WorkspaceFixture.h"

#include "KeychainTestSupport.h"

#include <gtest/gtest.h>

class QVAdminInfoStoreTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(IPathUtil::createWorkspaceFolders());
    }
};

TEST_F(QVAdminInfoStoreTest, PreferenceLivesInTheMainPreferences)
{
    QVDefaultAdminInfoStore store;
    EXPECT_FALSE(store.isAdminInfoSaveToKeychain());
    store.setAdminInfoSaveToKeychain(true);
    EXPECT_TRUE(store.isAdminInfoSaveToKeychain());
    bool on = false;
    // Reads the preference by its key, past the store, so a value held only in the store object
    // would not pass.
    ASSERT_TRUE(ICommon::loadMainPrefValueForKeyToBool(QStringLiteral("AdminInfoSaveToKeychain"), &on));
    EXPECT_TRUE(on);
    store.setAdminInfoSaveToKeychain(false);
    EXPECT_FALSE(store.isAdminInfoSaveToKeychain());
}

// The administrator pair in the (private) Secret Service, used by the authoriser for an unattended run.
TEST_F(QVAdminInfoStoreTest, KeychainPairGivesRightsWithoutAsking)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString nameAccount = QString::fromLatin1(cnsKeychainAdminNameUser);
    const QString passwordAccount = QString::fromLatin1(cnsKeychainAdminPasswordUser);
    testsupport::AccountCleaner cleanName(nameAccount);
    testsupport::AccountCleaner cleanPassword(passwordAccount);

    QVDefaultAdminInfoStore store;
    EXPECT_FALSE(store.hasItem(passwordAccount));
    EXPECT_TRUE(store.writeItem("QV: Master Password", "application password", passwordAccount, "first"));
    EXPECT_TRUE(store.writeItem("QV: Master Password", "application password", passwordAccount, "second"))
        << "an existing item gets the new secret";
    EXPECT_EQ(store.readItem(passwordAccount), "second");
    store.deleteItem("QV: Master Password", "application password", passwordAccount);
    EXPECT_FALSE(store.hasItem(passwordAccount));

    testsupport::FakeSudo fake(admintest::kGoodPassword);
    ASSERT_TRUE(fake.isValid());
    admintest::FakePrompter prompter;
    IAuthorizer authorizer(&store, &prompter);
    // Fixes the answer to the root question, so the password path is taken even when the tests
    // themselves run as root.
    authorizer.setRootTest([] { return false; });
    authorizer.writeToKeychainNamePassword(IAuthorizer::loginName(), QString::fromUtf8(admintest::kGoodPassword));
    store.setAdminInfoSaveToKeychain(true);
    // This flag is global and marks the run as unattended. It is set back directly after the call
    // so that later tests do not inherit it; EXPECT_TRUE does not leave the test on failure, so
    // the reset is reached.
    g_startedByLauncher = true;
    EXPECT_TRUE(authorizer.authorize());
    g_startedByLauncher = false;
    EXPECT_EQ(authorizer.authorizationRef(), IAuthorizer::AuthorizationKind::Password);
    // No request may have reached the prompter: the rights came from the stored pair alone.
    EXPECT_TRUE(prompter.requests.isEmpty());
    EXPECT_TRUE(authorizer.isAdminDataEmpty()) << "a keychain pair is read for each run, not held";
    authorizer.clearKeychain();
    EXPECT_FALSE(store.hasItem(nameAccount));
    EXPECT_FALSE(store.hasItem(passwordAccount));
}
