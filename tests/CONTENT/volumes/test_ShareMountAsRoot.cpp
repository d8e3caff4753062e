// smb and nfs shares mounted for a user who is not root: the mount tool runs through sudo with the
// askpass helper, as other root tools do, the rights asked for the mount and given up after it. The
// share's password is never in an argument or the tool's environment; smb takes it from a 0600
// file in a private folder that is gone after the mount. The system's mount tools stand in as
// scripts that record what they were given (the kernel here mounts neither cifs nor nfs).
#include "CVolumeMounter.h"
#include "QVLog.h"

#include "platform/NetworkMounts/ShareMounter.h"

#include "../General/AdminTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace admintest;

namespace {


class ShareMountAsRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tools.isValid() && mounts.isValid());
        for (const char* name : {"mount.cifs", "mount.nfs"}) {
            const QString path = tools.filePath(QLatin1String(name));
            ASSERT_TRUE(QFile::copy(testsupport::fixturePath(QStringLiteral("share/mount-tool")), path));
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        platform::ShareMounter::setToolFolder(tools.path());
        qputenv("MV_MOUNT_ROOT", QFile::encodeName(mounts.path()));
        ASSERT_TRUE(sudo.isValid());
        authorizer.setRootTest([] { return false; });
        QVAdminRights::setShared(&authorizer);
    }
    void TearDown() override
    {
        QVAdminRights::setShared(nullptr);
        qunsetenv("MV_MOUNT_ROOT");
        platform::ShareMounter::setToolFolder(QString());
    }

    QByteArray recorded(const char* tool, const char* what) const
    {
        return testsupport::readFile(tools.filePath(QStringLiteral("%1.%2").arg(QLatin1String(tool), QLatin1String(what))));
    }
    QStringList foldersInRoot() const
    {
        return QDir(mounts.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir tools;
    QTemporaryDir mounts;
    testsupport::FakeSudo sudo{kGoodPassword};
    FakeStore store;
    FakePrompter prompter;
    IAuthorizer authorizer{&store, &prompter};
    CVolumeMounter mounter;
};

TEST_F(ShareMountAsRoot, ToolsRunThroughSudoWithTheAskpassHelperAndTheSmbPasswordOnlyInAPrivateFile)
{
    const QByteArray sharePassword = "Sh4re pass,word";
    const struct {
        const char* url;
        const char* tool;
        QStringList arguments; // after the mount point
        const char* source;
    } cases[] = {
        {"smb://anna:Sh4re%20pass%2Cword@nas.local/Backups", "mount.cifs", {QStringLiteral("-o")}, "//nas.local/Backups"},
        {"nfs://filer/export/home", "mount.nfs", {}, "filer:/export/home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        sudo.clearCalls();
        prompter.requests.clear();
        prompter.answers = {FakePrompter::ok(QString::fromUtf8(kGoodPassword))};
        // The stand-in mounts nothing: the mount is reported as failed, after the tool has run.
        EXPECT_TRUE(mounter.mountShareURL(QString::fromUtf8(c.url)).isNull());

        // sudo -A -k with the tool's absolute path (after the authoriser's checks), the password
        // asked of the user once and fetched by the helper.
        QList<QStringList> runs = sudo.calls();
        runs.removeIf([](const QStringList& call) { return !call.contains(QStringLiteral("--")); });
        ASSERT_EQ(runs.size(), 1) << sudo.callsText().toStdString();
        const QStringList call = runs.first();
        ASSERT_GE(call.size(), 6);
        EXPECT_EQ(call.mid(0, 4), (QStringList{QStringLiteral("-A"), QStringLiteral("-k"), QStringLiteral("--"),
                                               tools.filePath(QLatin1String(c.tool))}));
        EXPECT_EQ(call.at(4), QLatin1String(c.source));
        EXPECT_TRUE(call.at(5).startsWith(mounts.path() + QLatin1Char('/')));
        EXPECT_EQ(call.mid(6, c.arguments.size()), c.arguments);
        EXPECT_GE(sudo.asks(), 1);
        // The dialog once; the pair it gave is held a while, so the second mount asks nothing.
        EXPECT_EQ(prompter.requests.size(), &c == cases ? 1 : 0);
        // What the tool got: its arguments, never a password there or in its environment.
        const QByteArray arguments = recorded(c.tool, "args");
        EXPECT_TRUE(arguments.startsWith(QByteArray(c.source) + '\n')) << arguments.toStdString();
        for (const QByteArray& secret : {sharePassword, kGoodPassword}) {
            EXPECT_FALSE(sudo.callsText().contains(secret));
            EXPECT_FALSE(arguments.contains(secret));
            EXPECT_FALSE(recorded(c.tool, "env").contains(secret));
        }
        // The rights were for this mount only; the folder made for it is gone again.
        EXPECT_EQ(authorizer.authorizationRef(), IAuthorizer::AuthorizationKind::None);
        EXPECT_TRUE(foldersInRoot().isEmpty()) << foldersInRoot().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")).size() > 0);
    }
    // smb: the credentials in a file of mode 0600 in a folder of mode 0700, removed after the run.
    EXPECT_EQ(recorded("mount.cifs", "credentials"), "username=anna\npassword=" + sharePassword + '\n');
    const QByteArray owner = ' ' + QByteArray::number(::getuid()) + '\n';
    EXPECT_EQ(recorded("mount.cifs", "filemode"), "600" + owner);
    EXPECT_EQ(recorded("mount.cifs", "foldermode"), "700" + owner);
    const QString option = QString::fromUtf8(recorded("mount.cifs", "args").split('\n').value(3));
    const QString file = option.section(QLatin1String("credentials="), 1).section(QLatin1Char(','), 0, 0);
    ASSERT_FALSE(file.isEmpty()) << option.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(recorded("mount.nfs", "credentials").isEmpty());
}

TEST_F(ShareMountAsRoot, RefusedRightsRunNoToolAndLeaveNothingBehind)
{
    prompter.answers = {FakePrompter::cancel()};
    EXPECT_TRUE(mounter.mountShareURL(QStringLiteral("smb://anna:secret@nas.local/Backups")).isNull());
    EXPECT_EQ(prompter.requests.size(), 1);
    for (const QStringList& call : sudo.calls())
        EXPECT_FALSE(call.contains(QStringLiteral("--"))) << sudo.callsText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tools.filePath(QStringLiteral("mount.cifs.args"))));
    EXPECT_TRUE(foldersInRoot().isEmpty());
    EXPECT_FALSE(QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")).isEmpty());
}

} // namespace
