/*
 * Checks file creation, hard links and file identity, then the user account lookups, then reading
 * and changing a file's owner, using real files in temporary folders and the process's own ids.
 * Failures are judged by the return value and, in several places, by the system's own error text.
 * The owner test depends on who runs it: an ordinary user sees the change refused, while root goes
 * on to change a symbolic link.
 */
#include "platform/HardLinks.h"
#include "platform/FileOwner.h"
#include "platform/UserAccount.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace platform;

TEST(HardLinksTest, LinkAndIdentity)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a";
    QString error;
    ASSERT_TRUE(HardLinks::createEmptyFile(a, &error));
    EXPECT_FALSE(HardLinks::createEmptyFile(a, &error)) << "an existing name is not taken";
    EXPECT_EQ(error, "File exists");
    ASSERT_TRUE(HardLinks::link(a, dir.path() + "/b", &error)) << error.toStdString();
    FileIdentity ia, ib, ic;
    ASSERT_TRUE(HardLinks::identity(a, &ia));
    ASSERT_TRUE(HardLinks::identity(dir.path() + "/b", &ib));
    // Two names made by link are one file, so the identities compare equal; c is just as empty but
    // a file of its own, so it must differ.
    EXPECT_EQ(ia, ib);
    ASSERT_TRUE(HardLinks::createEmptyFile(dir.path() + "/c"));
    ASSERT_TRUE(HardLinks::identity(dir.path() + "/c", &ic));
    EXPECT_FALSE(ia == ic);
    EXPECT_FALSE(HardLinks::link(dir.path() + "/none", dir.path() + "/d", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(HardLinks::identity(dir.path() + "/none", &ic));
    EXPECT_TRUE(HardLinks::removeName(a));
    EXPECT_TRUE(HardLinks::removeName(a)) << "a missing name counts as removed";
    EXPECT_TRUE(HardLinks::isWritable(dir.path()));
    EXPECT_FALSE(HardLinks::isWritable(dir.path() + "/none"));
    EXPECT_FALSE(HardLinks::isWritable(QString()));
    EXPECT_EQ(HardLinks::errorText(EROFS), "Read-only file system");
}

TEST(UserAccountTest, RealUser)
{
    EXPECT_EQ(UserAccount::realUserId(), getuid());
    EXPECT_EQ(UserAccount::realGroupId(), getgid());
    EXPECT_EQ(UserAccount::effectiveUserId(), geteuid());
    EXPECT_FALSE(UserAccount::realHomeDirectory().isEmpty());
    EXPECT_FALSE(UserAccount::realLoginName().isEmpty());
    EXPECT_EQ(UserAccount::userNameForId(getuid()), UserAccount::realLoginName());
    // Relies on no account having this id: the answer is then empty, not the number written out.
    EXPECT_TRUE(UserAccount::userNameForId(4000000000u).isEmpty());
}

TEST(FileOwnerTest, SetAndGet)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/f";
    ASSERT_TRUE(testsupport::writeFile(f, "x"));
    // Starting values that a successful get has to overwrite.
    uid_t owner = 99;
    gid_t group = 99;
    ASSERT_TRUE(FileOwner::get(f, &owner, &group));
    EXPECT_EQ(owner, geteuid());
    EXPECT_FALSE(FileOwner::get(dir.path() + "/none", &owner, &group));
    if (!testsupport::isRoot()) {
        QString error;
        // Giving a file to user 0 takes privilege, so the test ends here for an ordinary user.
        EXPECT_FALSE(FileOwner::set(f, 0, 0, &error));
        EXPECT_EQ(error, "Operation not permitted");
        return;
    }
    // A link itself changes owner; what it points to does not.
    ASSERT_TRUE(QFile::link(f, dir.path() + "/link"));
    ASSERT_TRUE(FileOwner::set(dir.path() + "/link", 1234, 1235));
    ASSERT_TRUE(FileOwner::get(dir.path() + "/link", &owner, &group));
    EXPECT_EQ(owner, 1234u);
    EXPECT_EQ(group, 1235u);
    ASSERT_TRUE(FileOwner::get(f, &owner, &group));
    EXPECT_EQ(owner, 0u);
}
