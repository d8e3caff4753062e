/*
 * These tests drive the RZKeychain functions and check their effect from a second side. Most of
 * them store items through RZKeychain under a fresh account and then look at the raw items with
 * Keychain::find, so label, kind, account and service are checked apart from the wrapper's own
 * answers. Tests that need a running Secret Service call the skip macro first, before any account
 * is made. The last two hand the work to a probe process, once to show that another process sees
 * the same items and once with a session bus that can't be reached.
 */
#include "RZKeychain.h"

#include "KeychainTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::Keychain;
using testsupport::AccountCleaner;
using testsupport::runKeychainProbe;
using testsupport::uniqueAccount;

namespace {

// Gives 5000 characters that cycle through a to z: index 25 is z, index 26 is a again, and index
// 4999 ends on h because 4999 % 26 is 7. The length makes a read that stops at a fixed buffer size
// show up as a plain mismatch.
QString longPassword()
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

// Looks up by account with a null service, so items of other services come back too; the test with
// two items for one account depends on that. The check is an EXPECT because ASSERT can't be used
// in a function that returns a value.
QList<Keychain::Item> itemsOf(const QString& account)
{
    QList<Keychain::Item> items;
    EXPECT_EQ(Keychain::find(account, QString(), &items), Keychain::Status::Ok);
    return items;
}

} // namespace

// These texts identify items that are already stored, so a changed spelling would matter beyond
// this test. EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare the
// pointers.
TEST(RZKeychain, ItemNamesKindsAndAccounts)
{
    EXPECT_STREQ(cnsKeychainAdminNameTitle, "QV: Master Name");
    EXPECT_STREQ(cnsKeychainAdminNameKind, "application password");
    EXPECT_STREQ(cnsKeychainAdminNameUser, "QVAccount1");
    EXPECT_STREQ(cnsKeychainAdminPasswordTitle, "QV: Master Password");
    EXPECT_STREQ(cnsKeychainAdminPasswordKind, "application password");
    EXPECT_STREQ(cnsKeychainAdminPasswordUser, "QVAccount2");
    EXPECT_STREQ(cnsPasswordForBackupProject, "Password for backup project");
    EXPECT_EQ(RZKeychain::projectPasswordItemName(QStringLiteral("Work")), QStringLiteral("QV: Work"));
    // A project name may itself hold format characters. The name must be joined on as plain text,
    // since treating it as a format would alter "50% off %@".
    EXPECT_EQ(RZKeychain::projectPasswordItemName(QStringLiteral("50% off %@")), QStringLiteral("QV: 50% off %@"));
    EXPECT_EQ(RZKeychain::serviceName(), QStringLiteral("com.mellorin.MellorinVessora"));
}

// Takes each kind of item through its whole life: absent, added, read, changed, read again,
// deleted and absent again. Each step relies on the one before, which is why the adding and
// changing steps are ASSERTs.
TEST(RZKeychain, AddCheckReadModifyAndDeleteByAccount)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    struct Case {
        const char* what;
        QString name;
        QString kind;
        QString password;
        QString changed;
    };
    // The three cases differ in their secrets: plain ASCII, text whose UTF-8 form has more bytes
    // than characters, and 5000 characters replaced by their first 1500. The last one would show a
    // tail of the old secret left behind by a shorter new one.
    const std::vector<Case> cases = {
        {"administrator name", QString::fromUtf8(cnsKeychainAdminNameTitle),
         QString::fromUtf8(cnsKeychainAdminNameKind), QStringLiteral("admin"), QStringLiteral("root")},
        {"administrator password", QString::fromUtf8(cnsKeychainAdminPasswordTitle),
         QString::fromUtf8(cnsKeychainAdminPasswordKind), QStringLiteral(u"pässwörd ✓ 密码"),
         QStringLiteral("plain")},
        {"project password", RZKeychain::projectPasswordItemName(QStringLiteral("Work")),
         QString::fromUtf8(cnsPasswordForBackupProject), longPassword(), longPassword().left(1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new account per case keeps an item left by one case from answering the lookups of the
        // next.
        const QString account = uniqueAccount();
        AccountCleaner cleaner(account);
        EXPECT_FALSE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(c.name, c.kind, account));
        ASSERT_TRUE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(c.name, c.kind, account, c.password));
        EXPECT_TRUE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(c.name, c.kind, account));

        const QList<Keychain::Item> items = itemsOf(account);
        // This must stop the test on a wrong count, because items[0] below is out of range for an
        // empty list.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].label, c.name);
        EXPECT_EQ(items[0].kind, c.kind);
        EXPECT_EQ(items[0].account, account);
        EXPECT_EQ(items[0].service, RZKeychain::serviceName());

        EXPECT_EQ(RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(c.name, c.kind, account), c.password)
            << "the whole secret, not a cut one";
        ASSERT_TRUE(
            RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(c.name, c.kind, account, c.changed));
        EXPECT_EQ(RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(c.name, c.kind, account), c.changed);
        // A change has to replace the secret in place. Adding a second item with the new secret
        // could pass the read above but would leave two items here.
        EXPECT_EQ(itemsOf(account).size(), 1);

        EXPECT_TRUE(RZKeychain::deleteKeychainItemWithItemKindForUsername(c.name, c.kind, account));
        EXPECT_FALSE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(c.name, c.kind, account));
    }
}

TEST(RZKeychain, AMissingItemReadsAsTheEmptyText)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    const QString name = RZKeychain::projectPasswordItemName(QStringLiteral("Nothing"));
    const QString kind = QString::fromUtf8(cnsPasswordForBackupProject);

    EXPECT_FALSE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(name, kind, account));
    const QString read = RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(name, kind, account);
    EXPECT_TRUE(read.isEmpty());
    // isEmpty() is also true for a null QString, so this second check is what tells an empty text
    // from no text.
    EXPECT_FALSE(read.isNull()) << "the empty text, not nothing";
    EXPECT_FALSE(RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(name, kind, account,
                                                                                      QStringLiteral("new")));
    EXPECT_TRUE(itemsOf(account).isEmpty()) << "changing a missing item adds none";
    EXPECT_TRUE(RZKeychain::deleteKeychainItemWithItemKindForUsername(name, kind, account))
        << "nothing to delete is no failure";
    // The reader that takes an item reports failure as no value, unlike the reader by account
    // above, which answers the empty text.
    EXPECT_FALSE(RZKeychain::getPasswordFromSecKeychainItemRef(Keychain::Item()).has_value());
}

// Both adds use the same account and kind but different names, so the refusal shows that a new
// name alone doesn't make room for a second item.
TEST(RZKeychain, ASecondAddForOneAccountFailsAndKeepsTheFirst)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    const QString kind = QString::fromUtf8(cnsPasswordForBackupProject);
    ASSERT_TRUE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(QStringLiteral("QV: A"), kind, account,
                                                                              QStringLiteral("first")));
    EXPECT_FALSE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(QStringLiteral("QV: B"), kind,
                                                                               account, QStringLiteral("second")));
    EXPECT_EQ(itemsOf(account).size(), 1);
    // Name and kind are null here and the item is still found, so the account alone is enough for
    // the lookup. Reading "first" shows the refused add didn't overwrite the secret.
    EXPECT_EQ(RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(QString(), QString(), account),
              QStringLiteral("first"));
}

TEST(RZKeychain, TwoItemsWithOneAccountReadTheFirstAndDeleteTheLast)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    const QString kind = QString::fromUtf8(cnsPasswordForBackupProject);
    ASSERT_TRUE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(QStringLiteral("QV: first"), kind,
                                                                              account, QStringLiteral("one")));
    // A second item for the account can only come from elsewhere, with another service.
    ASSERT_EQ(Keychain::add(QStringLiteral("QV: second"), QStringLiteral("elsewhere"), account, kind, "two"),
              Keychain::Status::Ok);

    EXPECT_TRUE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(QString(), kind, account));
    // The order of this list matters: reading takes the first item found and deleting takes the
    // last, so the label check below fixes which of the two is which.
    const QList<Keychain::Item> before = itemsOf(account);
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].label, QStringLiteral("QV: first"));
    EXPECT_EQ(RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(QString(), kind, account),
              QStringLiteral("one"));

    ASSERT_TRUE(RZKeychain::deleteKeychainItemWithItemKindForUsername(QString(), kind, account));
    const QList<Keychain::Item> after = itemsOf(account);
    ASSERT_EQ(after.size(), 1) << "only the last found is deleted";
    EXPECT_EQ(after[0].label, QStringLiteral("QV: first"));
    EXPECT_TRUE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(QString(), kind, account));
}

TEST(RZKeychain, ASecretThatIsNotUtf8StillReadsAsText)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    // The item goes in through Keychain::add because it takes raw bytes, and 0xFF and 0xFE can't
    // occur in valid UTF-8. The literal is split before "cd" since c and d are hex digits and
    // would otherwise be read as part of the \xfe escape.
    ASSERT_EQ(Keychain::add(QStringLiteral("QV: bytes"), RZKeychain::serviceName(), account, QString(),
                            QByteArray("ab\xff\xfe" "cd")),
              Keychain::Status::Ok);
    const QString read = RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(QString(), QString(), account);
    EXPECT_TRUE(read.startsWith(QStringLiteral("ab")));
    EXPECT_TRUE(read.endsWith(QStringLiteral("cd")));
    EXPECT_TRUE(read.contains(QChar(QChar::ReplacementCharacter)));

    const QList<Keychain::Item> items = itemsOf(account);
    ASSERT_EQ(items.size(), 1);
    const std::optional<QString> direct = RZKeychain::getPasswordFromSecKeychainItemRef(items[0]);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, read);
}

// The probe gets the account and an expected secret and answers by exit code: 0 for the same
// secret, 1 for a different one and 2 for no item.
TEST(RZKeychain, AnotherProcessReadsTheItemAsTheLauncherDoes)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    const QString name = QString::fromUtf8(cnsKeychainAdminPasswordTitle);
    const QString kind = QString::fromUtf8(cnsKeychainAdminPasswordKind);
    const QString password = QStringLiteral(u"läuncher – ") + longPassword();
    ASSERT_TRUE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(name, kind, account, password));

    testsupport::ProbeRun run = runKeychainProbe({QStringLiteral("read"), account}, password.toUtf8());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << "the probe read the same secret";
    EXPECT_TRUE(run.output.isEmpty()) << "and printed nothing of it";

    ASSERT_TRUE(RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(name, kind, account,
                                                                                    QStringLiteral("changed")));
    // The old password is passed again on purpose: the item still exists but now holds "changed",
    // so the comparison has to fail with 1.
    run = runKeychainProbe({QStringLiteral("read"), account}, password.toUtf8());
    EXPECT_EQ(run.exitCode, 1) << "the probe sees the change";

    ASSERT_TRUE(RZKeychain::deleteKeychainItemWithItemKindForUsername(name, kind, account));
    // The expected secret is now the last one stored, so exit code 2 can only stem from the
    // missing item and not from a mismatch.
    run = runKeychainProbe({QStringLiteral("read"), account}, QByteArray("changed"));
    EXPECT_EQ(run.exitCode, 2) << "and the deletion";
}

// Without a Secret Service nothing fails hard: no item, the empty text, and NO for every change.
TEST(RZKeychain, WithoutASecretServiceEveryOperationAnswersCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The socket path lies in the new, empty folder, so nothing listens there. Only the copy of
    // the environment given to the probe is changed; this process keeps its own bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("no-bus"));
    const testsupport::ProbeRun run = runKeychainProbe({QStringLiteral("every"), uniqueAccount()}, {}, env);
    ASSERT_TRUE(run.finished) << "the probe hung or crashed";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QByteArray("check=no read=empty add=no modify=no delete=no\n"));
}
